#!/usr/bin/env python3
"""A host that loads tarvix with ctypes, probes the processor, reads the
record ProcInfo in place and walks the capability list from ProcCaps.

    read_with_ctypes.py [LIBRARY]   (default: libtarvix.so.1, or tarvix.dll)
"""
import ctypes
import sys


class ProcCap(ctypes.Structure):
    pass


ProcCap._fields_ = [
    ("index", ctypes.c_int32),
    ("bit", ctypes.c_int32),
    ("name", ctypes.c_char_p),
    ("next", ctypes.POINTER(ProcCap)),
]

_HEAD = [
    ("vendor", ctypes.c_char * 13),
    ("maxLeaf", ctypes.c_int32),
    ("maxExtLeaf", ctypes.c_uint32),
    ("extFeaturesEdx", ctypes.c_uint32),
    ("extFeaturesEcx", ctypes.c_uint32),
    ("modelName", ctypes.c_char_p),
    ("brandString", ctypes.c_char * 49),
    ("family", ctypes.c_int32),
    ("model", ctypes.c_uint32),
    ("stepping", ctypes.c_uint32),
]


class _Head(ctypes.Structure):
    _fields_ = _HEAD


# The record puts both doubles on 8-byte boundaries (offsets 104 and 112);
# ctypes aligns a double to 4 on 32-bit Linux, so the gap is spelled out.
_GAP = -ctypes.sizeof(_Head) % 8


class ProcInfoRec(ctypes.Structure):
    _fields_ = _HEAD + ([("_gap", ctypes.c_char * _GAP)] if _GAP else []) + [
        ("mhz", ctypes.c_double),
        ("ghz", ctypes.c_double),
    ]


assert ProcInfoRec.mhz.offset == 104 and ProcInfoRec.ghz.offset == 112
assert ctypes.sizeof(ProcInfoRec) == 120


def load(path):
    # On 32-bit Windows getCPUInfo, getCap and lib_shutdown are stdcall.
    loader = ctypes.WinDLL if sys.platform == "win32" else ctypes.CDLL
    return loader(path)


def text(raw):
    """The library's text is 8-bit: each byte read as its own code point."""
    return raw.decode("latin-1")


def main():
    default = "tarvix.dll" if sys.platform == "win32" else "libtarvix.so.1"
    library = load(sys.argv[1] if len(sys.argv) > 1 else default)
    library.getCPUInfo.restype = None
    library.lib_shutdown.restype = None

    library.getCPUInfo()  # about one second: the clock rate is measured

    info = ProcInfoRec.in_dll(library, "ProcInfo")
    print("vendor", text(info.vendor))
    for field in ("maxLeaf", "maxExtLeaf", "extFeaturesEdx", "extFeaturesEcx"):
        print(field, getattr(info, field))
    print("brandString", text(info.brandString))
    print("modelName", text(info.modelName) if info.modelName is not None else "(none)")
    for field in ("family", "model", "stepping"):
        print(field, getattr(info, field))
    print("mhz %.3f" % info.mhz)
    print("ghz %.3f" % info.ghz)

    entry = ctypes.POINTER(ProcCap).in_dll(library, "ProcCaps")
    while entry:
        print("cap", entry.contents.index, entry.contents.bit, text(entry.contents.name))
        entry = entry.contents.next

    library.lib_shutdown()


if __name__ == "__main__":
    main()
