"""python3 -m tarvix: this processor as one compact JSON line, the record's
keys as tarvix-info --json writes them (8-bit text as \\u00XX escapes)."""
import json

import tarvix

print(json.dumps(tarvix.probe().as_dict(), separators=(",", ":")))
