#!/usr/bin/env python3
"""What --help and a wrong argument give, for every script of scripts/ and
both tools: --help and -h print a usage text of at most 80 columns and exit
0 with nothing else done (the commands a script would run, apt-get, cmake,
dpkg..., are stand-ins on PATH that fail the test when run); a wrong
argument gets one line on standard error and exit status 2, never a
traceback.

    check_help_texts.py SOURCE_DIR TARVIX_INFO TARVIX_REPLAY
"""
import os
import pathlib
import stat
import subprocess
import sys
import tempfile

COLUMNS = 80
# What a script would run for work: none of it may run for --help.
WORK = ["apt-get", "apt", "dpkg", "dpkg-query", "cmake", "ctest", "make", "dpkg-buildpackage",
        "dpkg-parsechangelog", "lintian", "abidw", "git", "tar"]


def main():
    source, info, replay = (pathlib.Path(argument).resolve() for argument in sys.argv[1:4])
    scripts = sorted(path for path in (source / "scripts").iterdir()
                     if path.stat().st_mode & stat.S_IXUSR)
    failures = []
    with tempfile.TemporaryDirectory(prefix="tarvix-help-") as folder:
        stand_ins = pathlib.Path(folder)
        ran = stand_ins / "ran"
        for name in WORK:
            (stand_ins / name).write_text(f'#!/bin/sh\necho "{name} $*" >>"{ran}"\nexit 97\n')
            (stand_ins / name).chmod(0o755)
        environment = dict(os.environ, PATH=f"{stand_ins}{os.pathsep}{os.environ['PATH']}")

        def run(command):
            done = subprocess.run(command, env=environment, cwd=source, capture_output=True,
                                  text=True, stdin=subprocess.DEVNULL)
            worked = ran.read_text() if ran.exists() else ""
            ran.unlink(missing_ok=True)
            return done, worked

        for program in [*scripts, info, replay]:
            for option in ("--help", "-h"):
                shown = f"{program.name} {option}"
                done, worked = run([str(program), option])
                wide = [line for line in done.stdout.splitlines() if len(line) > COLUMNS]
                problems = [
                    f"exit status {done.returncode}" if done.returncode != 0 else "",
                    "no usage line" if not any(line.lower().startswith("usage")
                                               for line in done.stdout.splitlines()) else "",
                    f"standard error: {done.stderr!r}" if done.stderr else "",
                    f"ran {worked!r}" if worked else "",
                    *(f"{len(line)} columns: {line}" for line in wide),
                ]
                failures += [f"{shown}: {problem}" for problem in problems if problem]

        wrong = [["abi-baseline", "x86_64"], ["package", "--all"], ["ensure-packages"],
                 ["ensure-packages", "no-such-build"], ["test-all", "no-such-target"],
                 ["wheel"], ["wheel", "a", "b"], ["wheel", str(stand_ins / "no-such-folder")]]
        for script, *arguments in wrong:
            shown = " ".join([script, *arguments])
            done, worked = run([str(source / "scripts" / script), *arguments])
            problems = [
                f"exit status {done.returncode}, not 2" if done.returncode != 2 else "",
                f"not one line: {done.stderr!r}" if done.stderr.count("\n") != 1 else "",
                "a traceback" if "Traceback" in done.stderr else "",
                f"ran {worked!r}" if worked else "",
            ]
            failures += [f"{shown}: {problem}" for problem in problems if problem]
    for failure in failures:
        print(f"FAILED: {failure}")
    print(f"{len(scripts) + 2} programs' help and {len(wrong)} wrong command lines checked, "
          f"{len(failures)} problems")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
