"""python3 -m tarvix: this processor as one compact JSON line, the record's
keys as tarvix-info --json writes them (8-bit text as \\u00XX escapes)."""
import argparse
import json
import sys

import tarvix


def main(arguments=None):
    parser = argparse.ArgumentParser(
        prog="python3 -m tarvix",
        description="Probes this processor with the tarvix library and prints the record "
                    "and the capability list as one JSON line, with the keys of "
                    "tarvix-info --json but \"source\". The probe measures the clock rate "
                    "over about one second, unless --no-clock says not to.",
        epilog="The library is libtarvix.so.1 (tarvix.dll on Windows) as the system loader "
               "finds it, or the file named by TARVIX_LIBRARY. Exit status: 0 done, 1 the "
               "library cannot be loaded, 2 a bad command line.")
    parser.add_argument("--json", action="store_true",
                        help="print one JSON line (the default, and the only output)")
    parser.add_argument("--no-clock", action="store_true",
                        help="measure no clock rate (mhz and ghz 0) and return at once: the "
                             "library's replay build plays this processor's leaves")
    parser.add_argument("--version", action="version", version=f"%(prog)s {tarvix.__version__}")
    options = parser.parse_args(arguments)
    try:
        info = tarvix.probe(clock=not options.no_clock)
    except (tarvix.LibraryNotFoundError, tarvix.DetailLibraryNotFoundError) as error:
        print(f"{parser.prog}: {error}", file=sys.stderr)
        return 1
    print(json.dumps(info.as_dict(), separators=(",", ":")))
    return 0


if __name__ == "__main__":
    sys.exit(main())
