// The hypervisors the decoder names by their CPUID signature (leaf
// 0x40000000 and each base above it): data, each row saying where it comes
// from, so that the names can be listed where they are documented.
#pragma once

namespace tarvix::detail::hypervisor_names {

inline constexpr const char* kvm = "KVM";
inline constexpr const char* hyperV = "Hyper-V";
inline constexpr const char* kvmWithHyperV = "KVM with Hyper-V enlightenments";

struct KnownSignature {
    const char* text;  // EBX, ECX, EDX without their NULs
    const char* name;
};

// Each hypervisor's own documentation or source of its signature.
inline constexpr KnownSignature knownSignatures[] = {
    {"KVMKVMKVM", kvm},
    {"Microsoft Hv", hyperV},
    // KVM presenting Hyper-V's interface under its own vendor name (the
    // kernel's arch/x86/kvm/hyperv.c).
    {"Linux KVM Hv", kvmWithHyperV},
    {"VMwareVMware", "VMware"},
    {"XenVMMXenVMM", "Xen"},
    {"TCGTCGTCGTCG", "QEMU TCG"},
    {"prl hyperv  ", "Parallels"},
    // Parallels releases that store each word byte-reversed.
    {" lrpepyh  vr", "Parallels"},
    {"bhyve bhyve ", "bhyve"},
    {"ACRNACRNACRN", "ACRN"},
    {"QNXQVMBSQG", "QNX"},
    {" QNXQVMBSQG ", "QNX"},
    {"VBoxVBoxVBox", "VirtualBox"},
};

// A hypervisor that also offers Hyper-V's interface puts Hyper-V's
// signature first and its own at the next base.
struct Enlightened {
    const char* own;
    const char* name;
};
inline constexpr Enlightened enlightened[] = {
    {kvm, kvmWithHyperV},
    {"Xen", "Xen with Hyper-V enlightenments"},
};

}  // namespace tarvix::detail::hypervisor_names
