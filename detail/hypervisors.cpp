#include "hypervisors.h"

#include <string.h>

#include <initializer_list>

#include "hypervisor_names.h"
#include "leaves.h"

namespace tarvix::detail {

namespace {

constexpr unsigned hypervisorPresentBit = 31;  // leaf 1 ECX
constexpr uint32_t signatureStride = 0x100;
constexpr uint32_t lastSignatureLeaf = 0x4000FF00u;

using namespace hypervisor_names;

void signatureText(const CpuidLeaf& base, char (&text)[13]) {
    size_t length = 0;
    for (uint32_t word : {base.ebx, base.ecx, base.edx}) {
        for (int byte = 0; byte < 4; ++byte) {
            const char c = static_cast<char>((word >> (8 * byte)) & 0xFFu);
            if (c != '\0') {
                text[length++] = c;
            }
        }
    }
    text[length] = '\0';
}

const char* knownName(const char* signature) {
    for (const KnownSignature& known : knownSignatures) {
        if (strcmp(signature, known.text) == 0) {
            return known.name;
        }
    }
    return nullptr;
}

}  // namespace

Hypervisors decodeHypervisors(const RecordedProcessor& processor) {
    Hypervisors found;
    if (!bitSet(processor, 1, 0, Register::ecx, hypervisorPresentBit)) {
        return found;
    }
    for (uint32_t base = hypervisorLeafBase; base <= lastSignatureLeaf; base += signatureStride) {
        const CpuidLeaf* answer = reportedLeaf(processor, base);
        if (answer == nullptr) {
            break;
        }
        Hypervisor hypervisor;
        signatureText(*answer, hypervisor.signature);
        if (hypervisor.signature[0] == '\0') {
            break;
        }
        hypervisor.name = knownName(hypervisor.signature);
        hypervisor.baseLeaf = base;
        hypervisor.maxLeaf = answer->eax;
        // KVM's documentation: EAX 0 at its base stands for base + 1.
        if (hypervisor.name == kvm && hypervisor.maxLeaf == 0) {
            hypervisor.maxLeaf = base + 1;
        }
        if (!found.add(hypervisor)) {
            break;
        }
    }
    if (found.size() >= 2 && found[0].baseLeaf == hypervisorLeafBase && found[0].name == hyperV) {
        for (const Enlightened& pair : enlightened) {
            if (found[1].name != nullptr && strcmp(found[1].name, pair.own) == 0) {
                found[0].name = pair.name;
            }
        }
    }
    return found;
}

}  // namespace tarvix::detail
