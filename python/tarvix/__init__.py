"""x86 processor identification through the tarvix libraries.

probe() runs one probe of the processor this process runs on and returns a
ProcessorInfo. The library is libtarvix.so.1 (tarvix.dll on Windows) as the
system loader finds it, or the file named by TARVIX_LIBRARY; when neither
loads, probe() raises LibraryNotFoundError.

detail() and load(path) answer everything the processor's leaves say (every
feature flag, the level, caches, topology, microarchitecture and codename,
hypervisors, what the system enables, AVX10, AMX, frequencies, SGX, CET) through the detail library, libtarvix-detail.so.1
(tarvix-detail.dll) or the file named by TARVIX_DETAIL_LIBRARY.
"""
import ctypes
import os
import sys
import tempfile
import threading
from dataclasses import dataclass
from typing import Optional, Tuple

from . import _detail
from ._detail import (Amx, AmxPalette, Avx10, Cache, Cet, CoreType, Detail,
                      DetailLibraryNotFoundError, DumpError, Frequencies, Hypervisor, OsState, Sgx,
                      StatePermissions, Topology, detail, load)

__all__ = ["Amx", "AmxPalette", "Avx10", "Cache", "Capability", "Cet", "CoreType", "Detail",
           "DetailLibraryNotFoundError", "DumpError", "Frequencies", "Hypervisor",
           "LibraryNotFoundError", "OsState", "ProcessorInfo", "Sgx", "StatePermissions", "Topology",
           "detail", "load", "probe"]
__version__ = "1.0.0"


class _ProcCap(ctypes.Structure):
    pass


_ProcCap._fields_ = [
    ("index", ctypes.c_int32),
    ("bit", ctypes.c_int32),
    ("name", ctypes.c_char_p),
    ("next", ctypes.POINTER(_ProcCap)),
]

_RECORD_HEAD = [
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


class _RecordHead(ctypes.Structure):
    _fields_ = _RECORD_HEAD


_DOUBLES_OFFSET = 104


class _ProcInfoRec(ctypes.Structure):
    # The doubles sit at 104 and 112 on every target, but ctypes (like the
    # i386 C ABI) aligns a double to 4 on 32-bit Linux: the gap is spelled out.
    _fields_ = _RECORD_HEAD + [
        ("_gap", ctypes.c_char * (_DOUBLES_OFFSET - ctypes.sizeof(_RecordHead))),
        ("mhz", ctypes.c_double),
        ("ghz", ctypes.c_double),
    ]


assert _ProcInfoRec.mhz.offset == 104 and _ProcInfoRec.ghz.offset == 112
assert ctypes.sizeof(_ProcInfoRec) == 120


@dataclass(frozen=True)
class Capability:
    """One entry of the capability list: its position, its bit in its
    feature word (0 for vendor extras) and its lower-case name."""

    index: int
    bit: int
    name: str


@dataclass(frozen=True)
class ProcessorInfo:
    """What one probe found: the record ProcInfo and the capability list."""

    vendor: str
    max_leaf: int
    max_ext_leaf: int
    ext_features_edx: int
    ext_features_ecx: int
    brand_string: str
    model_name: Optional[str]
    family: int
    model: int
    stepping: int
    mhz: float
    ghz: float
    caps: Tuple[Capability, ...]

    def has(self, name: str) -> bool:
        """Whether the capability list holds an entry of this name."""
        return any(cap.name == name for cap in self.caps)

    def as_dict(self) -> dict:
        """The record and the list under the library's own field names: the
        keys of tarvix-info --json but "source", which names where
        tarvix-info took the processor from (a host cannot tell this library
        from the replay build, which plays a dump in its place), and the
        capabilities' "word", tarvix-info's own table, not the list's."""
        return {
            "vendor": self.vendor,
            "maxLeaf": self.max_leaf,
            "maxExtLeaf": self.max_ext_leaf,
            "extFeaturesEdx": self.ext_features_edx,
            "extFeaturesEcx": self.ext_features_ecx,
            "brandString": self.brand_string,
            "modelName": self.model_name,
            "family": self.family,
            "model": self.model,
            "stepping": self.stepping,
            "mhz": self.mhz,
            "ghz": self.ghz,
            "caps": [{"index": cap.index, "bit": cap.bit, "name": cap.name} for cap in self.caps],
        }


def _text(raw: bytes) -> str:
    # The library's text is 8-bit: each byte becomes the code point of its
    # own number, as in tarvix-info's JSON.
    return raw.decode("latin-1")


class LibraryNotFoundError(OSError):
    """The library could not be loaded; the message says what was looked
    for and how to name another file (TARVIX_LIBRARY)."""


_library = None
# Held around loading, probe, read and release: the list a probe leaves is
# read and released before another thread's probe may touch it.
_lock = threading.Lock()


def _open(path: str, where: str, variable: str):
    """The library or its replay build at path, its entry points declared;
    where and variable say in an error how it was looked for."""
    windows = sys.platform == "win32"
    # getCPUInfo and lib_shutdown are stdcall in the 32-bit DLL; WinDLL is the
    # plain convention on 64-bit Windows.
    try:
        library = (ctypes.WinDLL if windows else ctypes.CDLL)(path)
    except OSError as error:
        raise LibraryNotFoundError(
            f"cannot load {path} ({where}: {error}); set {variable} to the "
            "library's path") from None
    library.getCPUInfo.restype = None
    library.getCPUInfo.argtypes = []
    library.lib_shutdown.restype = None
    library.lib_shutdown.argtypes = []
    return library


def _load():
    global _library
    if _library is None:
        named = os.environ.get("TARVIX_LIBRARY")
        path = named or ("tarvix.dll" if sys.platform == "win32" else "libtarvix.so.1")
        _library = _open(path, "named by TARVIX_LIBRARY" if named else "through the system loader",
                         "TARVIX_LIBRARY")
    return _library


def probe(clock: bool = True) -> ProcessorInfo:
    """Probes the processor (about one second, for the clock rate) and
    returns a copy of the record and the list; the library's list is released
    before this returns. Safe from any thread: probes run one after another.

    With clock=False it returns at once and measures no clock (mhz and ghz
    0): the library's replay build, which measures none, plays this
    processor's leaves as the detail library read them."""
    with _lock:
        return _probe_locked(_load() if clock else _load_unclocked())


_unclocked = None


def _library_file(library) -> str:
    """Where a loaded library's file is."""
    if sys.platform == "win32":
        name = ctypes.create_unicode_buffer(32768)
        ctypes.windll.kernel32.GetModuleFileNameW(ctypes.c_void_p(library._handle), name, len(name))
        return name.value

    class DlInfo(ctypes.Structure):
        _fields_ = [("fname", ctypes.c_char_p), ("fbase", ctypes.c_void_p),
                    ("sname", ctypes.c_char_p), ("saddr", ctypes.c_void_p)]

    found = DlInfo()
    dladdr = ctypes.CDLL(None).dladdr
    dladdr.argtypes = [ctypes.c_void_p, ctypes.POINTER(DlInfo)]
    if not dladdr(ctypes.cast(library.getCPUInfo, ctypes.c_void_p), ctypes.byref(found)):
        return ""
    return os.fsdecode(found.fname)


def _replay_build() -> str:
    """The replay build: named by TARVIX_REPLAY_LIBRARY, or where it is
    installed beside the library (lib/tarvix/replay/, Windows bin/replay/),
    or in a build tree (replay/ beside src/)."""
    named = os.environ.get("TARVIX_REPLAY_LIBRARY")
    if named:
        return named
    folder = os.path.dirname(_library_file(_load()))
    if sys.platform == "win32":
        candidates = [os.path.join(folder, "replay", "tarvix.dll")]
    else:
        candidates = [os.path.join(folder, "tarvix", "replay", "libtarvix.so.1"),
                      os.path.join(folder, os.pardir, "replay", "libtarvix.so.1")]
    for candidate in candidates:
        if os.path.exists(candidate):
            return candidate
    raise LibraryNotFoundError(
        f"probe(clock=False) needs the library's replay build, which is not at "
        f"{' or '.join(candidates)}; set TARVIX_REPLAY_LIBRARY to its path")


def _load_unclocked():
    """The replay build, playing this processor: it reads the dump named by
    TARVIX_DUMP at its first probe, made here and removed after it."""
    global _unclocked
    if _unclocked is None:
        path = _replay_build()
        with tempfile.NamedTemporaryFile("w", suffix=".txt", prefix="tarvix-", delete=False) as dump:
            dump.write(_detail.this_processor_dump())
        saved = {name: os.environ.get(name) for name in ("TARVIX_DUMP", "TARVIX_MHZ")}
        try:
            library = _open(path, "the replay build", "TARVIX_REPLAY_LIBRARY")
            os.environ["TARVIX_DUMP"] = dump.name
            os.environ.pop("TARVIX_MHZ", None)
            library.getCPUInfo()
            library.lib_shutdown()
        finally:
            for name, value in saved.items():
                if value is None:
                    os.environ.pop(name, None)
                else:
                    os.environ[name] = value
            os.unlink(dump.name)
        _unclocked = library
    return _unclocked


def _probe_locked(library) -> ProcessorInfo:
    library.getCPUInfo()
    try:
        record = _ProcInfoRec.in_dll(library, "ProcInfo")
        caps = []
        entry = ctypes.POINTER(_ProcCap).in_dll(library, "ProcCaps")
        while entry:
            caps.append(Capability(entry.contents.index, entry.contents.bit,
                                   _text(entry.contents.name)))
            entry = entry.contents.next
        return ProcessorInfo(
            vendor=_text(record.vendor),
            max_leaf=record.maxLeaf,
            max_ext_leaf=record.maxExtLeaf,
            ext_features_edx=record.extFeaturesEdx,
            ext_features_ecx=record.extFeaturesEcx,
            brand_string=_text(record.brandString),
            model_name=None if record.modelName is None else _text(record.modelName),
            family=record.family,
            model=record.model,
            stepping=record.stepping,
            mhz=record.mhz,
            ghz=record.ghz,
            caps=tuple(caps),
        )
    finally:
        library.lib_shutdown()
