"""The module against the built library: this processor as tarvix-info
decodes it, and recorded processors through the replay build.

Environment (set by the test suite): TARVIX_LIBRARY, the library;
TARVIX_INFO, tarvix-info; TARVIX_REPLAY_LIBRARY, the replay build;
TARVIX_PROCESSOR_DIR, the recorded processors."""
import ctypes
import json
import os
import pathlib
import subprocess
import sys

import pytest

import tarvix

HERE = pathlib.Path(__file__).parent
PROCESSORS = sorted(pathlib.Path(os.environ["TARVIX_PROCESSOR_DIR"]).glob("*.txt"))
DUMPS = PROCESSORS + [HERE / "eight_bit_brand_string.txt"]


def tarvix_info(*arguments):
    """tarvix-info's one JSON line, logged for the suite's check against the
    schema when TARVIX_JSON_LOG names a folder."""
    done = subprocess.run([os.environ["TARVIX_INFO"], *arguments], capture_output=True,
                          check=True, text=True)
    log = os.environ.get("TARVIX_JSON_LOG")
    if log:
        with open(pathlib.Path(log) / f"{os.getpid()}.jsonl", "a", encoding="utf-8") as file:
            file.write(json.dumps({"arguments": arguments, "line": done.stdout.rstrip("\n")}) + "\n")
    return json.loads(done.stdout)


def without_words(record):
    """The record as the library's list has it: the feature word of each
    capability is tarvix-info's own table, not the library's."""
    caps = [{key: value for key, value in cap.items() if key != "word"} for cap in record["caps"]]
    return dict(record, caps=caps)


def replayed_probe(dump, **environment):
    """python3 -m tarvix in a process of its own, on the replay build."""
    env = dict(os.environ, TARVIX_LIBRARY=os.environ["TARVIX_REPLAY_LIBRARY"],
               TARVIX_DUMP=str(dump), **environment)
    done = subprocess.run([sys.executable, "-m", "tarvix"], env=env, capture_output=True,
                          check=True)
    return json.loads(done.stdout)


def without_clock(record):
    return {key: value for key, value in record.items() if key not in ("mhz", "ghz", "source")}


def test_a_probe_of_this_processor_is_what_tarvix_info_prints():
    info = tarvix.probe()
    printed = without_words(tarvix_info("--json"))
    assert without_clock(info.as_dict()) == without_clock(printed)
    assert list(info.as_dict()) == [key for key in printed if key != "source"]
    assert info.mhz > 0
    assert info.ghz == (info.mhz / 1000 if info.mhz >= 1000 else 0.0)
    assert all(info.has(cap.name) for cap in info.caps)
    assert not info.has("no-such-capability")


def test_the_result_is_frozen_and_typed():
    info = tarvix.probe()
    with pytest.raises(AttributeError):
        info.vendor = "x"
    assert isinstance(info.caps, tuple)
    assert [cap.index for cap in info.caps] == list(range(len(info.caps)))
    assert all(isinstance(cap, tarvix.Capability) for cap in info.caps)


def test_repeated_probes_leave_the_list_empty_and_do_not_append():
    first = tarvix.probe()
    second = tarvix.probe()
    assert second.caps == first.caps
    library = ctypes.CDLL(os.environ["TARVIX_LIBRARY"])
    assert not ctypes.c_void_p.in_dll(library, "ProcCaps").value
    assert ctypes.c_int32.in_dll(library, "numCaps").value == 0


@pytest.mark.parametrize("dump", DUMPS, ids=[dump.stem for dump in DUMPS])
def test_a_recorded_processor_is_what_tarvix_info_decodes(dump):
    printed = without_words(tarvix_info("--load", str(dump), "--json"))
    assert without_clock(replayed_probe(dump)) == without_clock(printed)


def test_a_recorded_processor_has_no_clock_unless_given_one():
    dump = PROCESSORS[0]
    assert (replayed_probe(dump)["mhz"], replayed_probe(dump)["ghz"]) == (0.0, 0.0)
    clocked = replayed_probe(dump, TARVIX_MHZ="2500")
    assert (clocked["mhz"], clocked["ghz"]) == (2500.0, 2.5)


def test_a_processor_without_a_display_name_and_with_a_vendor_extra():
    cyrix = replayed_probe(pathlib.Path(os.environ["TARVIX_PROCESSOR_DIR"]) / "cyrix_6x86.txt")
    assert cyrix["modelName"] is None
    assert cyrix["caps"][-1] == {"index": 3, "bit": 0, "name": "cyrix_arr"}


def test_eight_bit_text_comes_back_byte_for_byte():
    brand = replayed_probe(HERE / "eight_bit_brand_string.txt")["brandString"]
    assert brand.encode("latin-1") == b"Caf\xe9 \xabtest\xbb CPU \xff"
