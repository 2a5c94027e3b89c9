"""python3 -m tarvix as a command: its options, its errors, and a library
that cannot be loaded. The replay build without TARVIX_DUMP ends the process
at its first probe, so a command line that must not probe runs against it."""
import ctypes
import json
import os
import pathlib
import subprocess
import sys

import pytest

import tarvix

PROCESSOR = pathlib.Path(os.environ["TARVIX_PROCESSOR_DIR"]) / "intel_pentium3_coppermine.txt"


def run(*arguments, **environment):
    env = {key: value for key, value in os.environ.items()
           if key not in ("TARVIX_LIBRARY", "TARVIX_DUMP", "TARVIX_MHZ")}
    env.update(environment)
    return subprocess.run([sys.executable, "-m", "tarvix", *arguments], env=env,
                          capture_output=True, text=True)


def replay(*arguments, **environment):
    return run(*arguments, TARVIX_LIBRARY=os.environ["TARVIX_REPLAY_LIBRARY"], **environment)


def test_json_is_the_default_and_its_own_option():
    default = replay(TARVIX_DUMP=str(PROCESSOR))
    spelt_out = replay("--json", TARVIX_DUMP=str(PROCESSOR))
    assert (default.returncode, spelt_out.returncode) == (0, 0)
    assert default.stdout == spelt_out.stdout
    assert default.stdout.count("\n") == 1 and '"vendor":"GenuineIntel"' in default.stdout


@pytest.mark.parametrize("arguments, status, stdout_starts, stderr_has", [
    (["--help"], 0, "usage: python3 -m tarvix", ""),
    (["--help", "--bogus"], 0, "usage: python3 -m tarvix", ""),
    (["--version"], 0, f"python3 -m tarvix {tarvix.__version__}\n", ""),
    (["--bogus"], 2, "", "unrecognized arguments: --bogus"),
    (["--json", "extra"], 2, "", "unrecognized arguments: extra"),
])
def test_a_command_line_that_asks_for_no_probe_makes_none(arguments, status, stdout_starts,
                                                          stderr_has):
    done = replay(*arguments)
    assert done.returncode == status, done.stderr
    assert done.stdout.startswith(stdout_starts)
    assert stderr_has in done.stderr
    assert "tarvix replay" not in done.stderr


def test_help_says_how_to_leave_the_clock_out():
    assert "unless --no-clock says not to" in " ".join(replay("--help").stdout.split())


def test_without_the_clock_it_prints_what_tarvix_info_no_clock_does():
    done = run("--no-clock", TARVIX_LIBRARY=os.environ["TARVIX_LIBRARY"],
               TARVIX_DETAIL_LIBRARY=os.environ["TARVIX_DETAIL_LIBRARY"])
    assert done.returncode == 0, done.stderr
    printed = subprocess.run([os.environ["TARVIX_INFO"], "--json", "--no-clock"],
                             capture_output=True, text=True, check=True)
    expected = {key: value for key, value in json.loads(printed.stdout).items() if key != "source"}
    # The library's list has no feature words: they are tarvix-info's.
    expected["caps"] = [{key: value for key, value in cap.items() if key != "word"}
                        for cap in expected["caps"]]
    assert json.loads(done.stdout) == expected


def assert_one_line_naming(done, *words):
    assert done.returncode == 1
    assert done.stdout == ""
    assert done.stderr.startswith("python3 -m tarvix: cannot load ")
    assert done.stderr.count("\n") == 1 and "Traceback" not in done.stderr
    for word in words:
        assert word in done.stderr


def test_a_library_that_is_not_there_is_named_in_one_line(tmp_path):
    missing = tmp_path / "libtarvix.so.1"
    assert_one_line_naming(run(TARVIX_LIBRARY=str(missing)), str(missing), "TARVIX_LIBRARY")


def test_without_a_library_on_the_loader_path_it_says_how_to_name_one():
    try:
        ctypes.CDLL("libtarvix.so.1")
        pytest.skip("libtarvix.so.1 is installed on this machine")
    except OSError:
        pass
    assert_one_line_naming(run(), "libtarvix.so.1", "system loader", "TARVIX_LIBRARY")
