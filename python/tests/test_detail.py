"""tarvix.detail() and tarvix.load() against tarvix-info --detail: this
processor, every recorded one, under the replay build, from many threads.

Environment (set by the test suite): TARVIX_DETAIL_LIBRARY, the detail
library; TARVIX_DETAIL_REPLAY_LIBRARY, its replay build; TARVIX_INFO;
TARVIX_PROCESSOR_DIR and TARVIX_DETAIL_PROCESSOR_DIR, recorded processors."""
import json
import os
import pathlib
import subprocess
import sys

import pytest

import tarvix

DETAIL_DIR = pathlib.Path(os.environ["TARVIX_DETAIL_PROCESSOR_DIR"])
DUMPS = sorted(list(pathlib.Path(os.environ["TARVIX_PROCESSOR_DIR"]).glob("*.txt")) +
               list(DETAIL_DIR.glob("*.txt")) + list((DETAIL_DIR.parent / "machines").glob("*.txt")) +
               list((DETAIL_DIR.parent / "recent").glob("*.txt")))
COFFEE_LAKE = DETAIL_DIR / "intel_core_i7_8700k_coffeelake.txt"
RAPTOR_LAKE = DETAIL_DIR.parent / "machines" / "intel_core_i9_13900k_raptorlake_nine_cpus.txt"


def printed(*arguments):
    done = subprocess.run([os.environ["TARVIX_INFO"], "--detail", "--json", *arguments],
                          capture_output=True, check=True)
    return json.loads(done.stdout)


def as_printed(found):
    """The detail in the shape of tarvix-info's "detail" object, features as a set."""
    topology = found.topology
    counted = {"threadsPerCore": topology.threads_per_core,
               "coresPerPackage": topology.cores_per_package,
               "logicalPerPackage": topology.logical_per_package,
               "packages": topology.packages}
    if topology.complexes_per_package:
        counted["complexesPerPackage"] = topology.complexes_per_package
    if topology.counted_from_cpus:
        counted["cores"] = topology.cores
        counted.update({key: count for key, count in (("dies", topology.dies),
                                                      ("complexes", topology.complexes),
                                                      ("modules", topology.modules)) if count})
    counted["countedFrom"] = "cpus" if topology.counted_from_cpus else "leaves"
    return {
        "features": set(found.features),
        "level": found.level,
        "hypervisors": [{"signature": h.signature, "name": h.name, "maxLeaf": h.max_leaf}
                        for h in found.hypervisors],
        "caches": [cache_as_printed(c) for c in found.caches],
        "topology": counted,
        "cpusRead": topology.cpus_read,
        "coreTypes": [{"type": t.type, "microarchitecture": t.microarchitecture, "cores": t.cores,
                       "threads": t.threads, "caches": [cache_as_printed(c) for c in t.caches]}
                      for t in found.core_types],
        "microarchitecture": found.microarchitecture,
        "codename": found.codename,
        "avx10": found.avx10 and {"version": found.avx10.version,
                                  "vectorBits": list(found.avx10.vector_bits),
                                  "highestSubLeaf": found.avx10.highest_sub_leaf,
                                  "implausible": found.avx10.unknown_version + found.avx10.extra_sub_leaves},
        "amx": found.amx and amx_as_printed(found.amx, found.state_permissions),
        "frequencies": {"baseMHz": found.frequencies.base_mhz, "maxMHz": found.frequencies.max_mhz,
                        "busMHz": found.frequencies.bus_mhz, "tscHz": found.frequencies.tsc_hz,
                        "crystalHz": found.frequencies.crystal_hz,
                        "brandMHz": found.frequencies.brand_mhz,
                        "nominalCrystal": found.frequencies.nominal_crystal},
        "sgx": found.sgx and {"sgx1": found.sgx.sgx1, "sgx2": found.sgx.sgx2,
                              "maxEnclaveBits32": found.sgx.max_enclave_bits_32,
                              "maxEnclaveBits64": found.sgx.max_enclave_bits_64,
                              "attributes": hex_or_none(found.sgx.attributes),
                              "xfrm": hex_or_none(found.sgx.xfrm),
                              "implausible": found.sgx.implausible_size},
        "cet": found.cet and {"shadowStack": found.cet.shadow_stack,
                              "ibt": found.cet.indirect_branch_tracking,
                              "userState": found.cet.user_state,
                              "supervisorState": found.cet.supervisor_state},
        "brandString": found.brand_string or "",
    }


def hex_or_none(value):
    return None if value is None else f"0x{value:016x}"


def amx_as_printed(amx, permissions):
    tiles = 1 << 18
    return {
        "palettes": [{"id": p.id, "totalTileBytes": p.total_tile_bytes,
                      "bytesPerTile": p.bytes_per_tile, "bytesPerRow": p.bytes_per_row,
                      "tiles": p.tiles, "maxRows": p.max_rows, "inconsistent": p.inconsistent}
                     for p in amx.palettes],
        "highestPalette": amx.highest_palette,
        "tmul": None if amx.max_k is None else {"maxK": amx.max_k, "maxN": amx.max_n},
        # The data types as many as --detail names.
        "dataTypes": None if amx.data_types is None else bin(amx.data_types).count("1"),
        "permitted": None if permissions is None else bool(permissions.permitted & tiles),
        "requestable": None if permissions is None else bool(permissions.requestable & tiles),
        "implausible": (amx.extra_palettes + amx.extra_tmul_sub_leaves +
                        sum(p.inconsistent for p in amx.palettes)),
    }


def cache_as_printed(cache):
    return {"level": cache.level, "type": cache.type, "sizeKiB": cache.size_kib, "ways": cache.ways,
            "lineBytes": cache.line_bytes, "sharedBy": cache.shared_by,
            **({"instances": cache.instances, "cpusPerInstance": cache.cpus_per_instance}
               if cache.instances else {})}


def compared(found, record):
    """The library's detail as expected() has tarvix-info's."""
    return as_printed(found)


def expected(record):
    detail = {key: record["detail"][key] for key in ("level", "hypervisors", "caches", "topology",
                                                     "cpusRead", "coreTypes", "microarchitecture", "codename", "avx10", "amx",
                                                     "frequencies", "sgx", "cet")}
    # The decoders' doubts counted, not worded; AMX's data types counted.
    for key in ("avx10", "amx"):
        if detail[key] is not None:
            detail[key] = dict(detail[key], implausible=len(detail[key]["implausible"]))
    if detail["amx"] is not None and detail["amx"]["dataTypes"] is not None:
        detail["amx"]["dataTypes"] = len(detail["amx"]["dataTypes"])
    detail["brandString"] = record["brandString"]
    detail["features"] = set(record["detail"]["features"])
    # Not the system's count of CPUs online.
    detail["topology"] = {key: count for key, count in detail["topology"].items() if key != "online"}
    return detail


def test_this_processor_is_what_tarvix_info_prints():
    found = tarvix.detail()
    record = printed("--no-clock")
    assert compared(found, record) == expected(record)
    assert (found.vendor, found.family, found.model) == (record["vendor"], record["family"],
                                                         record["model"])
    assert found.os_state.xcr0 is not None or not found.os_state.osxsave


@pytest.mark.parametrize("dump", DUMPS, ids=[f"{dump.parent.name}-{dump.stem}" for dump in DUMPS])
def test_a_recorded_processor_is_what_tarvix_info_prints(dump):
    found = tarvix.load(dump)
    record = printed("--load", str(dump))
    assert compared(found, record) == expected(record)
    assert found.os_state.xcr0 is None


def test_has_takes_any_case_and_every_alias_and_names_the_nearest_for_an_unknown_name():
    found = tarvix.load(COFFEE_LAKE)
    assert found.has("avx2") and found.has("AVX2") and found.has("Avx2")
    assert found.has("sse3") and "pni" in found.features  # the kernel's name for SSE3
    assert found.has_cpu("SSE4_2")
    assert not found.has("avx512f")
    with pytest.raises(ValueError, match="'avx512fx'.*nearest is 'avx512f'"):
        found.has("avx512fx")


@pytest.mark.parametrize("name, status, message", [
    ("no/such/dump.txt", 2, "no/such/dump.txt: cannot open it: "),
    (os.environ["TARVIX_PROCESSOR_DIR"], 3, "is a directory, not a dump"),
])
def test_a_dump_that_cannot_be_loaded_raises_what_tarvix_info_says(name, status, message):
    with pytest.raises(tarvix.DumpError, match=message) as raised:
        tarvix.load(name)
    assert raised.value.status == status


def test_a_damaged_dump_names_its_line(tmp_path):
    damaged = tmp_path / "damaged.txt"
    damaged.write_text("CPUID 00000000: 0000000D-756E6547-6C65746E-49656E69\n"
                       "CPUID 00000001: 000906EA-00100800-7FFAFBF\n")
    with pytest.raises(tarvix.DumpError, match=f"^{damaged}:2: ") as raised:
        tarvix.load(damaged)
    assert raised.value.status == 5


def run_python(code, **environment):
    env = dict(os.environ, **environment)
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True)
    assert done.returncode == 0, done.stderr
    return done.stdout


def test_under_the_replay_build_this_processor_is_the_recorded_one():
    out = run_python("import tarvix; d = tarvix.detail(); print(d.vendor, d.level, d.microarchitecture)",
                     TARVIX_DETAIL_LIBRARY=os.environ["TARVIX_DETAIL_REPLAY_LIBRARY"],
                     TARVIX_DUMP=str(COFFEE_LAKE))
    assert out == "GenuineIntel x86-64-v3 Skylake\n"


def test_under_the_replay_build_every_cpu_is_the_recorded_machines():
    code = "import tarvix; d = tarvix.detail(); print(d.topology.cpus_read, d.topology.cores, d.core_types)"
    out = run_python(code, TARVIX_DETAIL_LIBRARY=os.environ["TARVIX_DETAIL_REPLAY_LIBRARY"],
                     TARVIX_DUMP=str(RAPTOR_LAKE))
    found = tarvix.load(RAPTOR_LAKE)
    assert out == f"{found.topology.cpus_read} {found.topology.cores} {found.core_types}\n"
    assert found.topology.cpus_read == 9 and len(found.core_types) == 2


EIGHT_THREADS = """
import json, sys, threading, tarvix
sys.setswitchinterval(1e-6)
results = [None] * 8
def work(slot):
    found = tarvix.detail() if slot % 2 == 0 else tarvix.load(sys.argv[1])
    results[slot] = sorted(found.features)
threads = [threading.Thread(target=work, args=(slot,)) for slot in range(8)]
for thread in threads:
    thread.start()
for thread in threads:
    thread.join()
print(json.dumps(results))
"""


def test_first_calls_from_many_threads_each_get_the_whole_answer():
    done = subprocess.run([sys.executable, "-c", EIGHT_THREADS, str(COFFEE_LAKE)],
                          capture_output=True, check=True)
    results = json.loads(done.stdout)
    assert all(features == results[0] for features in results[0::2])
    assert all(features == sorted(tarvix.load(COFFEE_LAKE).features) for features in results[1::2])
