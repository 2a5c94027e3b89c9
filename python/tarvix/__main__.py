"""python3 -m tarvix: this processor as one JSON object, as tarvix-info --json
prints it."""
import json

import tarvix

print(json.dumps(tarvix.probe().as_dict(), indent=2))
