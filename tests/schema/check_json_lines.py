#!/usr/bin/env python3
"""Validates every JSON line the test suite saw tarvix-info write against
docs/tarvix-info.schema.json, with Debian's python3-jsonschema.

The test programs' runner of tarvix-info (tests/hosts/tarvix_info_run.cpp)
and the Python module's tests write, when TARVIX_JSON_LOG names a folder,
one file per process there, each line {"arguments": [...], "line": TEXT}.

    check_json_lines.py SCHEMA LOG_FOLDER
"""
import json
import pathlib
import sys

import jsonschema


def main():
    schema_path, folder = (pathlib.Path(argument) for argument in sys.argv[1:3])
    schema = json.loads(schema_path.read_text(encoding="utf-8"))
    jsonschema.Draft202012Validator.check_schema(schema)
    validator = jsonschema.Draft202012Validator(schema)
    checked = failed = 0
    for log in sorted(folder.glob("*.jsonl")):
        for number, entry in enumerate(log.read_text(encoding="utf-8").splitlines(), 1):
            logged = json.loads(entry)
            checked += 1
            try:
                instance = json.loads(logged["line"])
            except json.JSONDecodeError as error:
                problem = f"not JSON: {error}"
            else:
                best = jsonschema.exceptions.best_match(validator.iter_errors(instance))
                problem = None if best is None else (
                    f"{best.message} at /{'/'.join(map(str, best.absolute_path))}")
            if problem is not None:
                failed += 1
                print(f"{log.name}:{number}: tarvix-info {' '.join(logged['arguments'])}\n"
                      f"  {problem}\n  {logged['line'][:400]}")
    # A run of tests that print no JSON (ctest -R) leaves nothing to check.
    print(f"{checked} JSON lines checked against {schema_path.name}, {failed} do not fit it")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
