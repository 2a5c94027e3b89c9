#!/usr/bin/env python3
"""Runs every shell command of a Markdown page as a reader would paste it.

Each ```sh block is run by bash (-e -u -o pipefail) in document order, in a
temporary folder that looks like the source tree: its top-level entries are
links to the source's, build/native and build/x86_64-linux are links to the
build tree being tested, its tools are first on PATH, and HOME is a folder of
its own, so a command that installs or writes goes there. A block right
after a line

    <!-- not run: REASON -->

is left out (the builds themselves, Windows, the network); a block right
after <!-- file: NAME --> is written to NAME in the folder instead, for the
commands after it. Other blocks (```console for output, ```c, ```python)
are text only. An inline `command` that wraps over two lines is a failure
too: pasted, it runs half a command.

    run_commands.py SOURCE_DIR BUILD_DIR PAGE.md
"""
import os
import pathlib
import re
import subprocess
import sys
import tempfile

FENCE = re.compile(r"^```(\S*)\s*$")
MARK = re.compile(r"^<!--\s*(not run|file):\s*(.*?)\s*-->\s*$")


def blocks(page):
    """(line number, language, mark, its argument, text) of each fenced block."""
    lines = page.read_text(encoding="utf-8").splitlines()
    mark = (None, None)
    index = 0
    while index < len(lines):
        opening = FENCE.match(lines[index])
        if opening is None:
            found = MARK.match(lines[index])
            if found is not None:
                mark = found.groups()
            elif lines[index].strip():
                mark = (None, None)
            index += 1
            continue
        start = index + 1
        end = start
        while end < len(lines) and lines[end].rstrip() != "```":
            end += 1
        if end == len(lines):
            sys.exit(f"{page}:{index + 1}: a block that is never closed")
        yield index + 1, opening.group(1), mark[0], mark[1], "\n".join(lines[start:end]) + "\n"
        mark = (None, None)
        index = end + 1


def wrapped_spans(page):
    """(line number, text) of each inline code span outside the fenced blocks
    that wraps over two lines: pasted, it runs half a command."""
    paragraphs = [[]]
    fenced = False
    for number, line in enumerate(page.read_text(encoding="utf-8").splitlines(), 1):
        if FENCE.match(line) or line.rstrip() == "```":
            fenced = not fenced
        if fenced or FENCE.match(line) or not line.strip():
            paragraphs.append([])
        else:
            paragraphs[-1].append((number, line))
    for paragraph in paragraphs:
        text = "\n".join(line for _, line in paragraph)
        # A span opens and closes with runs of as many backticks.
        for span in re.finditer(r"(?<!`)(`+)(?!`)(.+?)(?<!`)\1(?!`)", text, re.DOTALL):
            if "\n" in span.group(2):
                yield paragraph[0][0] + text.count("\n", 0, span.start()), span.group(2)


def mirror(source, build, root):
    for entry in source.iterdir():
        if entry.name not in ("build", ".git"):
            (root / entry.name).symlink_to(entry)
    (root / "build").mkdir()
    for name in ("native", "x86_64-linux"):
        (root / "build" / name).symlink_to(build)
    (root / "home").mkdir()


def main():
    source, build, page = (pathlib.Path(argument).resolve() for argument in sys.argv[1:4])
    failures = 0
    ran = 0
    for line, span in wrapped_spans(page):
        print(f"FAILED: {page.relative_to(source)}:{line}: `{span}` wraps over two lines")
        failures += 1
    with tempfile.TemporaryDirectory(prefix="tarvix-docs-") as folder:
        root = pathlib.Path(folder)
        mirror(source, build, root)
        environment = {key: value for key, value in os.environ.items()
                       if not key.startswith(("TARVIX_", "LD_LIBRARY_PATH", "PYTHON"))}
        environment.update(HOME=str(root / "home"), PYTHONDONTWRITEBYTECODE="1",
                           PATH=f"{build / 'tools'}{os.pathsep}{os.environ['PATH']}")
        for line, language, mark, argument, text in blocks(page):
            where = f"{page.relative_to(source)}:{line}"
            if mark == "file":
                (root / argument).write_text(text, encoding="utf-8")
                continue
            if language != "sh" or mark == "not run":
                continue
            ran += 1
            print(f"--- {where}\n{text}", end="", flush=True)
            done = subprocess.run(["bash", "-euo", "pipefail", "-c", text], cwd=root,
                                  env=environment, stdout=subprocess.PIPE,
                                  stderr=subprocess.STDOUT, text=True, errors="replace")
            print(done.stdout, end="")
            if done.returncode != 0:
                print(f"FAILED: {where}: the block ended with status {done.returncode}")
                failures += 1
    print(f"{page.relative_to(source)}: {ran} blocks run, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
