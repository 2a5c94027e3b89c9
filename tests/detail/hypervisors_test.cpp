// The hypervisor signatures: each known one by name, the chain at
// 0x40000100 and on, and nothing without leaf 1's hypervisor bit.
#include "hypervisors.h"

#include <gtest/gtest.h>

#include "recorded.h"

namespace tarvix::detail {
namespace {

using testing::Answer;
using testing::recordedWith;
using testing::vendorLeaf;
using testing::wordsOf;

constexpr uint32_t hypervisorBit = 1u << 31;

Answer signatureLeaf(uint32_t base, uint32_t maxLeaf, const char* signature) {
    Answer answer{base, 0, {maxLeaf, 0, 0, 0}};
    wordsOf(signature, answer.registers.ebx, answer.registers.ecx, answer.registers.edx);
    return answer;
}

replay::RecordedProcessor guest(std::initializer_list<Answer> signatures,
                                uint32_t leaf1Ecx = hypervisorBit) {
    replay::RecordedProcessor processor =
        recordedWith({vendorLeaf("AuthenticAMD", 1), {1, 0, {0, 0, leaf1Ecx, 0}}});
    for (const Answer& answer : signatures) {
        processor.set(answer.leaf, answer.subLeaf, answer.registers);
    }
    return processor;
}

TEST(Hypervisors, KnownSignaturesByName) {
    struct Case {
        const char* signature;
        const char* name;
    };
    const Case cases[] = {
        {"KVMKVMKVM", "KVM"},           {"Microsoft Hv", "Hyper-V"},
        {"VMwareVMware", "VMware"},     {"XenVMMXenVMM", "Xen"},
        {"TCGTCGTCGTCG", "QEMU TCG"},   {"prl hyperv  ", "Parallels"},
        {" lrpepyh  vr", "Parallels"},  {"bhyve bhyve ", "bhyve"},
        {"ACRNACRNACRN", "ACRN"},       {"QNXQVMBSQG", "QNX"},
        {"VBoxVBoxVBox", "VirtualBox"}, {"Linux KVM Hv", "KVM with Hyper-V enlightenments"},
        {"NotAKnownOne", nullptr},
        {"KVM", nullptr},
    };
    for (const Case& test : cases) {
        const Hypervisors found =
            decodeHypervisors(guest({signatureLeaf(0x40000000, 0x40000010, test.signature)}));
        ASSERT_EQ(found.size(), 1u) << test.signature;
        EXPECT_STREQ(found[0].signature, test.signature);
        if (test.name == nullptr) {
            EXPECT_EQ(found[0].name, nullptr) << test.signature;
        } else {
            EXPECT_STREQ(found[0].name, test.name);
        }
        EXPECT_EQ(found[0].baseLeaf, 0x40000000u);
        EXPECT_EQ(found[0].maxLeaf, 0x40000010u);
    }
}

TEST(Hypervisors, KvmsZeroLimitStandsForItsFeatureLeaf) {
    const Hypervisors found =
        decodeHypervisors(guest({signatureLeaf(0x40000000, 0, "KVMKVMKVM")}));
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].maxLeaf, 0x40000001u);
}

TEST(Hypervisors, FurtherSignaturesUntilTheFirstEmptyOne) {
    // This machine's KVM: an empty block at 0x40000100.
    const Hypervisors kvmAlone = decodeHypervisors(
        guest({signatureLeaf(0x40000000, 0x40000001, "KVMKVMKVM"), {0x40000100, 0, {}}}));
    ASSERT_EQ(kvmAlone.size(), 1u);
    EXPECT_STREQ(kvmAlone[0].name, "KVM");

    const Hypervisors enlightened =
        decodeHypervisors(guest({signatureLeaf(0x40000000, 0x4000000B, "Microsoft Hv"),
                                 signatureLeaf(0x40000100, 0x40000101, "KVMKVMKVM"),
                                 {0x40000200, 0, {}},
                                 signatureLeaf(0x40000300, 0x40000301, "VMwareVMware")}));
    ASSERT_EQ(enlightened.size(), 2u);
    EXPECT_STREQ(enlightened[0].name, "KVM with Hyper-V enlightenments");
    EXPECT_STREQ(enlightened[0].signature, "Microsoft Hv");
    EXPECT_STREQ(enlightened[1].name, "KVM");
    EXPECT_EQ(enlightened[1].baseLeaf, 0x40000100u);
    EXPECT_EQ(enlightened[1].maxLeaf, 0x40000101u);

    const Hypervisors stopsAtAbsent =
        decodeHypervisors(guest({signatureLeaf(0x40000000, 0x40000005, "XenVMMXenVMM"),
                                 signatureLeaf(0x40000200, 0x40000201, "KVMKVMKVM")}));
    EXPECT_EQ(stopsAtAbsent.size(), 1u);
}

TEST(Hypervisors, NoneWithoutTheHypervisorBit) {
    EXPECT_TRUE(
        decodeHypervisors(guest({signatureLeaf(0x40000000, 0x40000001, "KVMKVMKVM")}, 0))
            .empty());
    EXPECT_TRUE(decodeHypervisors(guest({})).empty());
    EXPECT_TRUE(decodeHypervisors(guest({{0x40000000, 0, {}}})).empty());
}

}  // namespace
}  // namespace tarvix::detail
