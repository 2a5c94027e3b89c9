"""The detail library (libtarvix-detail.so.1, tarvix-detail.dll) through
ctypes: every feature flag, what the system enables, the level, caches,
topology, microarchitecture, codename and hypervisors, AVX10, AMX, the stated
frequencies, SGX and CET, of this processor or of one recorded in a dump."""
import ctypes
import difflib
import os
import sys
import threading
from dataclasses import dataclass
from typing import FrozenSet, Optional, Tuple

_OK = 0


class _Signature(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("vendor", ctypes.c_char * 13),
                ("family", ctypes.c_uint32), ("model", ctypes.c_uint32),
                ("stepping", ctypes.c_uint32), ("max_leaf", ctypes.c_uint32),
                ("max_extended_leaf", ctypes.c_uint32)]


class _OsState(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("xcr0_known", ctypes.c_uint32),
                ("xcr0", ctypes.c_uint64), ("osxsave", ctypes.c_uint32)]


class _Hypervisor(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("signature", ctypes.c_char * 13),
                ("name", ctypes.c_char_p), ("base_leaf", ctypes.c_uint32),
                ("max_leaf", ctypes.c_uint32)]


class _Cache(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("level", ctypes.c_uint32), ("type", ctypes.c_uint32),
                ("size_kib", ctypes.c_uint32), ("ways", ctypes.c_uint32),
                ("line_bytes", ctypes.c_uint32), ("shared_by", ctypes.c_uint32),
                ("instances", ctypes.c_uint32), ("cpus_per_instance", ctypes.c_uint32)]


class _Leaf(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("leaf", ctypes.c_uint32), ("sub_leaf", ctypes.c_uint32),
                ("eax", ctypes.c_uint32), ("ebx", ctypes.c_uint32), ("ecx", ctypes.c_uint32),
                ("edx", ctypes.c_uint32)]


class _Topology(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("threads_per_core", ctypes.c_uint32),
                ("cores_per_package", ctypes.c_uint32), ("logical_per_package", ctypes.c_uint32),
                ("counted_from_cpus", ctypes.c_uint32), ("cpus_read", ctypes.c_uint32),
                ("packages", ctypes.c_uint32), ("dies", ctypes.c_uint32),
                ("modules", ctypes.c_uint32), ("cores", ctypes.c_uint32),
                ("complexes", ctypes.c_uint32), ("complexes_per_package", ctypes.c_uint32)]


# The kinds of core, counted from every CPU read (tarvix_detail_core_type).
class _CoreType(ctypes.Structure):
    _fields_ = [("size", ctypes.c_uint32), ("type", ctypes.c_uint32),
                ("microarchitecture", ctypes.c_char_p), ("cores", ctypes.c_uint32),
                ("threads", ctypes.c_uint32)]


_CORE_TYPES = {0: None, 1: "performance", 2: "efficient"}
_CORE_TYPE_FUNCTIONS = [
    ("tarvix_detail_core_type_count", ctypes.c_int, [ctypes.c_void_p]),
    ("tarvix_detail_core_type", ctypes.c_int,
     [ctypes.c_void_p, ctypes.c_int, ctypes.POINTER(_CoreType)]),
    ("tarvix_detail_core_type_cache_count", ctypes.c_int, [ctypes.c_void_p, ctypes.c_int]),
    ("tarvix_detail_core_type_cache", ctypes.c_int,
     [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.POINTER(_Cache)]),
]


@dataclass(frozen=True)
class CoreType:
    """One kind of core: type "performance", "efficient", or None for a
    processor that names none; cores and threads None for a named kind of a
    single CPU read, whose leaves count the package; the caches its CPUs
    have, their instances those of its CPUs alone."""

    type: Optional[str]
    microarchitecture: Optional[str]
    cores: Optional[int]
    threads: Optional[int]
    caches: Tuple["Cache", ...] = ()


def _core_types(library, handle):
    found = []
    for index in range(library.tarvix_detail_core_type_count(handle)):
        kind = _CoreType(size=ctypes.sizeof(_CoreType))
        library.tarvix_detail_core_type(handle, index, ctypes.byref(kind))
        caches = []
        for at in range(library.tarvix_detail_core_type_cache_count(handle, index)):
            cache = _Cache(size=ctypes.sizeof(_Cache))
            library.tarvix_detail_core_type_cache(handle, index, at, ctypes.byref(cache))
            caches.append(_cache_of(cache))
        found.append(CoreType(_CORE_TYPES[kind.type],
                              None if kind.microarchitecture is None else kind.microarchitecture.decode("latin-1"),
                              kind.cores or None, kind.threads or None, tuple(caches)))
    return tuple(found)


def _fields(*names, wide=()):
    """ctypes fields: size first, then each name a uint32, those in wide uint64."""
    return [("size", ctypes.c_uint32)] + [
        (name, ctypes.c_uint64 if name in wide else ctypes.c_uint32) for name in names]


class _Avx10(ctypes.Structure):
    _fields_ = _fields("present", "version", "vector_128", "vector_256", "vector_512",
                       "highest_sub_leaf", "unknown_version", "extra_sub_leaves")


class _Amx(ctypes.Structure):
    _fields_ = _fields("present", "highest_palette", "extra_palettes", "tmul_reported", "max_k",
                       "max_n", "highest_tmul_sub_leaf", "extra_tmul_sub_leaves",
                       "data_types_reported", "data_types")


class _AmxPalette(ctypes.Structure):
    _fields_ = _fields("id", "total_tile_bytes", "bytes_per_tile", "bytes_per_row", "tiles",
                       "max_rows", "inconsistent")


class _StatePermissions(ctypes.Structure):
    _fields_ = _fields("known", "permitted", "requestable", wide=("permitted", "requestable"))


class _Frequencies(ctypes.Structure):
    _fields_ = _fields("base_mhz", "max_mhz", "bus_mhz", "tsc_numerator", "tsc_denominator",
                       "nominal_crystal", "brand_mhz", "crystal_hz", "tsc_hz",
                       wide=("crystal_hz", "tsc_hz"))


class _Sgx(ctypes.Structure):
    _fields_ = _fields("present", "sgx1", "sgx2", "max_enclave_bits_32", "max_enclave_bits_64",
                       "implausible_size", "attributes_reported", "attributes", "xfrm",
                       wide=("attributes", "xfrm"))


class _Cet(ctypes.Structure):
    _fields_ = _fields("shadow_stack", "indirect_branch_tracking", "user_state", "supervisor_state")


_CACHE_TYPES = {1: "data", 2: "instruction", 3: "unified"}


class DetailLibraryNotFoundError(OSError):
    """The detail library could not be loaded; the message says what was
    looked for and how to name another file (TARVIX_DETAIL_LIBRARY)."""


class DumpError(ValueError):
    """A dump that cannot be loaded: status is the library's TARVIX_ERROR_
    number, the message says the file and line, as tarvix-info --load does."""

    def __init__(self, message: str, status: int):
        super().__init__(message)
        self.status = status


@dataclass(frozen=True)
class Hypervisor:
    signature: str
    name: Optional[str]
    base_leaf: int
    max_leaf: int


@dataclass(frozen=True)
class Cache:
    level: int
    type: str              # "data", "instruction" or "unified"
    size_kib: int
    ways: int              # 0: fully associative
    line_bytes: int
    shared_by: Optional[int]
    # Counted from every CPU's APIC ID; None where they are not counted.
    instances: Optional[int]
    cpus_per_instance: Optional[int]


def _cache_of(found):
    return Cache(found.level, _CACHE_TYPES[found.type], found.size_kib, found.ways, found.line_bytes,
                 found.shared_by or None, found.instances or None, found.cpus_per_instance or None)


@dataclass(frozen=True)
class Topology:
    """As tarvix-info --detail counts it: from every CPU's APIC ID
    (counted_from_cpus), or the first CPU's leaves, which count no packages,
    dies, modules or cores (None)."""

    threads_per_core: int
    cores_per_package: int
    logical_per_package: int
    counted_from_cpus: bool
    cpus_read: int
    packages: Optional[int]
    dies: Optional[int]
    modules: Optional[int]
    cores: Optional[int]
    # AMD's core complexes, as dies; per package also from the leaves.
    complexes: Optional[int]
    complexes_per_package: Optional[int]


@dataclass(frozen=True)
class OsState:
    """XCR0 where a live reading could read it (None otherwise), and the
    OSXSAVE bit, which stands for the states in a dump."""

    xcr0: Optional[int]
    osxsave: bool


@dataclass(frozen=True)
class Avx10:
    """Leaf 0x24: the version, the vector lengths in bits, and the decoder's
    doubts (version 0, sub-leaves beyond the documented)."""

    version: int
    vector_bits: Tuple[int, ...]
    highest_sub_leaf: int
    unknown_version: bool
    extra_sub_leaves: bool


@dataclass(frozen=True)
class AmxPalette:
    id: int
    total_tile_bytes: int
    bytes_per_tile: int
    bytes_per_row: int
    tiles: int
    max_rows: int
    inconsistent: bool     # a zero, or sizes that do not multiply out


@dataclass(frozen=True)
class Amx:
    """Leaves 0x1D and 0x1E: the palettes, the TMUL unit's limits (None
    without leaf 0x1E) and its data types, 0x1E.1 EAX as bits (None when not
    listed)."""

    palettes: Tuple[AmxPalette, ...]
    highest_palette: int
    extra_palettes: bool
    max_k: Optional[int]
    max_n: Optional[int]
    highest_tmul_sub_leaf: int
    extra_tmul_sub_leaves: bool
    data_types: Optional[int]


@dataclass(frozen=True)
class StatePermissions:
    """The XSAVE states Linux makes a process ask for (AMX's tile data, bit
    18): those this process has and those it may ask for."""

    permitted: int
    requestable: int


@dataclass(frozen=True)
class Frequencies:
    """The clocks the processor states (leaves 0x15, 0x16 and the brand
    string); None where it states none."""

    base_mhz: Optional[int]
    max_mhz: Optional[int]
    bus_mhz: Optional[int]
    tsc_hz: Optional[int]
    crystal_hz: Optional[int]
    brand_mhz: Optional[int]
    nominal_crystal: bool  # crystal_hz from the Intel SDM's table, leaf 0x15 stating none
    tsc_numerator: Optional[int]
    tsc_denominator: Optional[int]


@dataclass(frozen=True)
class Sgx:
    """Leaf 0x12: SGX1 and SGX2, the enclave sizes (2^n bytes), and sub-leaf
    1's attributes and XFRM (None without it)."""

    sgx1: bool
    sgx2: bool
    max_enclave_bits_32: int
    max_enclave_bits_64: int
    attributes: Optional[int]
    xfrm: Optional[int]
    implausible_size: bool


@dataclass(frozen=True)
class Cet:
    shadow_stack: bool
    indirect_branch_tracking: bool
    user_state: bool       # XSAVES saves CET_U
    supervisor_state: bool  # and CET_S


@dataclass(frozen=True)
class Detail:
    """One processor's detail. features: the CPUID bits set, named as
    tarvix-info --detail names them; usable: those (and the names derived
    from them) whose register state the system enables."""

    vendor: str
    family: int
    model: int
    stepping: int
    max_leaf: int
    max_extended_leaf: int
    features: FrozenSet[str]
    usable: FrozenSet[str]
    level: Optional[str]
    microarchitecture: Optional[str]
    hypervisors: Tuple[Hypervisor, ...]
    caches: Tuple[Cache, ...]
    topology: Topology
    os_state: OsState
    core_types: Tuple[CoreType, ...]
    codename: Optional[str]
    brand_string: Optional[str]
    avx10: Optional[Avx10]
    amx: Optional[Amx]
    state_permissions: Optional[StatePermissions]  # None where the kernel does not say
    frequencies: Frequencies
    sgx: Optional[Sgx]
    cet: Optional[Cet]            # None without shadow stacks or IBT

    def has(self, name: str) -> bool:
        """Whether the feature is usable: the processor has it and the system
        enables its state. Any case, any name or alias the catalogue knows;
        an unknown name raises ValueError naming the nearest one."""
        return _feature_name(name) in self.usable

    def has_cpu(self, name: str) -> bool:
        """Whether the processor reports the feature, whatever the system
        enables; names as for has()."""
        return _feature_name(name) in self.features


_library = None
_names: Tuple[str, ...] = ()
_lock = threading.Lock()


def _load_library():
    global _library, _names
    with _lock:
        if _library is not None:
            return _library
        named = os.environ.get("TARVIX_DETAIL_LIBRARY")
        path = named or ("tarvix-detail.dll" if sys.platform == "win32" else "libtarvix-detail.so.1")
        try:
            library = ctypes.CDLL(path)
        except OSError as error:
            where = "named by TARVIX_DETAIL_LIBRARY" if named else "through the system loader"
            raise DetailLibraryNotFoundError(
                f"cannot load {path} ({where}: {error}); set TARVIX_DETAIL_LIBRARY to the "
                "library's path") from None
        detail_p = ctypes.c_void_p
        for name, result, arguments in [
            ("tarvix_detail_this", detail_p, []),
            ("tarvix_detail_read_file", ctypes.c_int,
             [ctypes.c_char_p, ctypes.POINTER(detail_p), ctypes.c_char_p, ctypes.c_size_t]),
            ("tarvix_detail_free", None, [detail_p]),
            ("tarvix_feature_count", ctypes.c_int, []),
            ("tarvix_feature_name", ctypes.c_char_p, [ctypes.c_int]),
            ("tarvix_feature_from_name", ctypes.c_int, [ctypes.c_char_p]),
            ("tarvix_detail_has", ctypes.c_int, [detail_p, ctypes.c_int]),
            ("tarvix_detail_has_cpu", ctypes.c_int, [detail_p, ctypes.c_int]),
            ("tarvix_detail_level", ctypes.c_char_p, [detail_p]),
            ("tarvix_detail_microarchitecture", ctypes.c_char_p, [detail_p]),
            ("tarvix_detail_signature", ctypes.c_int, [detail_p, ctypes.POINTER(_Signature)]),
            ("tarvix_detail_os_state", ctypes.c_int, [detail_p, ctypes.POINTER(_OsState)]),
            ("tarvix_detail_hypervisor_count", ctypes.c_int, [detail_p]),
            ("tarvix_detail_hypervisor", ctypes.c_int,
             [detail_p, ctypes.c_int, ctypes.POINTER(_Hypervisor)]),
            ("tarvix_detail_cache_count", ctypes.c_int, [detail_p]),
            ("tarvix_detail_cache", ctypes.c_int, [detail_p, ctypes.c_int, ctypes.POINTER(_Cache)]),
            ("tarvix_detail_topology", ctypes.c_int, [detail_p, ctypes.POINTER(_Topology)]),
            ("tarvix_detail_leaf_count", ctypes.c_int, [detail_p]),
            ("tarvix_detail_leaf", ctypes.c_int, [detail_p, ctypes.c_int, ctypes.POINTER(_Leaf)]),
            ("tarvix_detail_codename", ctypes.c_char_p, [detail_p]),
            ("tarvix_detail_brand_string", ctypes.c_char_p, [detail_p]),
            ("tarvix_detail_avx10", ctypes.c_int, [detail_p, ctypes.POINTER(_Avx10)]),
            ("tarvix_detail_amx", ctypes.c_int, [detail_p, ctypes.POINTER(_Amx)]),
            ("tarvix_detail_amx_palette_count", ctypes.c_int, [detail_p]),
            ("tarvix_detail_amx_palette", ctypes.c_int,
             [detail_p, ctypes.c_int, ctypes.POINTER(_AmxPalette)]),
            ("tarvix_detail_state_permissions", ctypes.c_int,
             [detail_p, ctypes.POINTER(_StatePermissions)]),
            ("tarvix_detail_frequencies", ctypes.c_int, [detail_p, ctypes.POINTER(_Frequencies)]),
            ("tarvix_detail_sgx", ctypes.c_int, [detail_p, ctypes.POINTER(_Sgx)]),
            ("tarvix_detail_cet", ctypes.c_int, [detail_p, ctypes.POINTER(_Cet)]),
        ] + _CORE_TYPE_FUNCTIONS:
            function = getattr(library, name)
            function.restype = result
            function.argtypes = arguments
        _names = tuple(library.tarvix_feature_name(feature).decode("ascii")
                       for feature in range(library.tarvix_feature_count()))
        _library = library
        return library


def _feature_name(name: str) -> str:
    """The catalogue's name for a name or alias in any case."""
    library = _load_library()
    feature = library.tarvix_feature_from_name(name.encode("utf-8", "replace"))
    if feature < 0:
        nearest = difflib.get_close_matches(name.lower(), _names, n=1, cutoff=0.0)
        raise ValueError(f"no feature {name!r}; the nearest is {nearest[0]!r}")
    return _names[feature]


def _text(raw: bytes) -> str:
    return raw.decode("latin-1")


def _sized(kind):
    filled = kind()
    filled.size = ctypes.sizeof(kind)
    return filled


def _filled(call, handle, kind):
    filled = _sized(kind)
    call(handle, ctypes.byref(filled))
    return filled


def _stated(number: int) -> Optional[int]:
    return number or None


def _optional_text(raw: Optional[bytes]) -> Optional[str]:
    return None if raw is None else _text(raw)


def _avx10(library, handle) -> Optional[Avx10]:
    found = _filled(library.tarvix_detail_avx10, handle, _Avx10)
    if not found.present:
        return None
    widths = (128, 256, 512)
    return Avx10(found.version,
                 tuple(bits for bits, flag in zip(widths, (found.vector_128, found.vector_256,
                                                           found.vector_512)) if flag),
                 found.highest_sub_leaf, bool(found.unknown_version), bool(found.extra_sub_leaves))


def _amx(library, handle) -> Optional[Amx]:
    found = _filled(library.tarvix_detail_amx, handle, _Amx)
    if not found.present:
        return None
    palettes = []
    for index in range(library.tarvix_detail_amx_palette_count(handle)):
        palette = _sized(_AmxPalette)
        library.tarvix_detail_amx_palette(handle, index, ctypes.byref(palette))
        palettes.append(AmxPalette(palette.id, palette.total_tile_bytes, palette.bytes_per_tile,
                                   palette.bytes_per_row, palette.tiles, palette.max_rows,
                                   bool(palette.inconsistent)))
    tmul = bool(found.tmul_reported)
    return Amx(tuple(palettes), found.highest_palette, bool(found.extra_palettes),
               found.max_k if tmul else None, found.max_n if tmul else None,
               found.highest_tmul_sub_leaf, bool(found.extra_tmul_sub_leaves),
               found.data_types if found.data_types_reported else None)


def _frequencies(library, handle) -> Frequencies:
    found = _filled(library.tarvix_detail_frequencies, handle, _Frequencies)
    return Frequencies(_stated(found.base_mhz), _stated(found.max_mhz), _stated(found.bus_mhz),
                       _stated(found.tsc_hz), _stated(found.crystal_hz), _stated(found.brand_mhz),
                       bool(found.nominal_crystal), _stated(found.tsc_numerator),
                       _stated(found.tsc_denominator))


def _sgx(library, handle) -> Optional[Sgx]:
    found = _filled(library.tarvix_detail_sgx, handle, _Sgx)
    if not found.present:
        return None
    attributes = bool(found.attributes_reported)
    return Sgx(bool(found.sgx1), bool(found.sgx2), found.max_enclave_bits_32,
               found.max_enclave_bits_64, found.attributes if attributes else None,
               found.xfrm if attributes else None, bool(found.implausible_size))


def _cet(library, handle) -> Optional[Cet]:
    found = _filled(library.tarvix_detail_cet, handle, _Cet)
    if not (found.shadow_stack or found.indirect_branch_tracking):
        return None
    return Cet(bool(found.shadow_stack), bool(found.indirect_branch_tracking),
               bool(found.user_state), bool(found.supervisor_state))


def _copied(library, handle) -> Detail:
    signature = _sized(_Signature)
    library.tarvix_detail_signature(handle, ctypes.byref(signature))
    state = _sized(_OsState)
    library.tarvix_detail_os_state(handle, ctypes.byref(state))
    topology = _sized(_Topology)
    library.tarvix_detail_topology(handle, ctypes.byref(topology))
    hypervisors = []
    for index in range(library.tarvix_detail_hypervisor_count(handle)):
        found = _sized(_Hypervisor)
        library.tarvix_detail_hypervisor(handle, index, ctypes.byref(found))
        hypervisors.append(Hypervisor(_text(found.signature),
                                      None if found.name is None else _text(found.name),
                                      found.base_leaf, found.max_leaf))
    caches = []
    for index in range(library.tarvix_detail_cache_count(handle)):
        found = _sized(_Cache)
        library.tarvix_detail_cache(handle, index, ctypes.byref(found))
        caches.append(_cache_of(found))
    level = library.tarvix_detail_level(handle)
    microarchitecture = library.tarvix_detail_microarchitecture(handle)
    permissions = _filled(library.tarvix_detail_state_permissions, handle, _StatePermissions)
    return Detail(
        vendor=_text(signature.vendor), family=signature.family, model=signature.model,
        stepping=signature.stepping, max_leaf=signature.max_leaf,
        max_extended_leaf=signature.max_extended_leaf,
        features=frozenset(name for feature, name in enumerate(_names)
                           if library.tarvix_detail_has_cpu(handle, feature)),
        usable=frozenset(name for feature, name in enumerate(_names)
                         if library.tarvix_detail_has(handle, feature)),
        level=None if level is None else level.decode("ascii"),
        microarchitecture=None if microarchitecture is None else _text(microarchitecture),
        hypervisors=tuple(hypervisors), caches=tuple(caches),
        topology=Topology(topology.threads_per_core, topology.cores_per_package,
                          topology.logical_per_package, bool(topology.counted_from_cpus),
                          topology.cpus_read, topology.packages or None, topology.dies or None,
                          topology.modules or None, topology.cores or None,
                          topology.complexes or None, topology.complexes_per_package or None),
        os_state=OsState(state.xcr0 if state.xcr0_known else None, bool(state.osxsave)),
        core_types=_core_types(library, handle),
        codename=_optional_text(library.tarvix_detail_codename(handle)),
        brand_string=_optional_text(library.tarvix_detail_brand_string(handle)),
        avx10=_avx10(library, handle), amx=_amx(library, handle),
        state_permissions=(StatePermissions(permissions.permitted, permissions.requestable)
                           if permissions.known else None),
        frequencies=_frequencies(library, handle), sgx=_sgx(library, handle),
        cet=_cet(library, handle))


def _this_handle(library):
    handle = library.tarvix_detail_this()
    if not handle:
        raise OSError("this processor cannot be read: it has no identification instruction")
    return handle


def this_processor_dump() -> str:
    """This processor's leaves as the detail library read them, as a dump in
    tarvix-info --save's format."""
    library = _load_library()
    handle = _this_handle(library)
    lines = []
    for index in range(library.tarvix_detail_leaf_count(handle)):
        found = _sized(_Leaf)
        library.tarvix_detail_leaf(handle, index, ctypes.byref(found))
        lines.append(f"CPUID {found.leaf:08X}: {found.eax:08X}-{found.ebx:08X}-{found.ecx:08X}-"
                     f"{found.edx:08X} [SL {found.sub_leaf:02X}]\n")
    return "".join(lines)


def detail() -> Detail:
    """This processor, as the library read it on its first use (no clock is
    measured); raises OSError when it cannot be read."""
    library = _load_library()
    return _copied(library, _this_handle(library))


def load(path) -> Detail:
    """A processor recorded in a dump (any format tarvix-info --load reads);
    raises DumpError with the file and line of what is wrong."""
    library = _load_library()
    handle = ctypes.c_void_p()
    message = ctypes.create_string_buffer(1024)
    status = library.tarvix_detail_read_file(os.fsencode(path), ctypes.byref(handle), message,
                                             ctypes.sizeof(message))
    if status != _OK:
        raise DumpError(message.value.decode("utf-8", "replace"), status)
    try:
        return _copied(library, handle)
    finally:
        library.tarvix_detail_free(handle)
