#include "selector_stores.h"

#include <algorithm>
#include <map>

namespace tarvix::needs {

namespace {

using Addresses = std::vector<uint64_t>;
// The function addresses each register may hold, by its 64-bit register.
using Registers = std::map<ZydisRegister, Addresses>;

void addAll(Addresses& into, const Addresses& from) {
    for (const uint64_t value : from) {
        if (std::find(into.begin(), into.end(), value) == into.end()) {
            into.push_back(value);
        }
    }
}

void merge(Registers& into, const Registers& from) {
    for (const auto& [reg, values] : from) {
        addAll(into[reg], values);
    }
}

ZydisRegister widest(ZydisRegister reg) {
    return ZydisRegisterGetLargestEnclosing(ZYDIS_MACHINE_MODE_LONG_64, reg);
}

bool isRegister(const ZydisDecodedOperand& operand) {
    return operand.type == ZYDIS_OPERAND_TYPE_REGISTER;
}

}  // namespace

std::vector<std::vector<uint64_t>> storedAlternatives(const ZydisDecoder& decoder, const uint8_t* code, uint64_t size,
                                         uint64_t address, const std::vector<Stretch>& stretches,
                                         const std::function<bool(uint64_t)>& isFunction) {
    Registers held;
    std::map<uint64_t, Registers> atTargets;  // forward branches' states, by offset
    std::vector<Addresses> alternatives;
    for (const Stretch& stretch : stretches) {
        held.clear();
        for (uint64_t at = stretch.begin; at < stretch.end && at < size;) {
            ZydisDecodedInstruction instruction;
            ZydisDecodedOperand operands[ZYDIS_MAX_OPERAND_COUNT];
            if (!ZYAN_SUCCESS(ZydisDecoderDecodeFull(&decoder, code + at,
                                                     std::min<uint64_t>(size - at, ZYDIS_MAX_INSTRUCTION_LENGTH),
                                                     &instruction, operands))) {
                held.clear();
                ++at;
                continue;
            }
            const auto joined = atTargets.find(at);
            if (joined != atTargets.end()) {
                merge(held, joined->second);
                atTargets.erase(joined);
            }
            const uint64_t next = at + instruction.length;
            const ZydisDecodedOperand& first = operands[0];
            const ZydisDecodedOperand& second = operands[1];
            const bool twoOperands = instruction.operand_count_visible == 2;
            if (instruction.mnemonic == ZYDIS_MNEMONIC_LEA && isRegister(first) &&
                second.mem.base == ZYDIS_REGISTER_RIP && second.mem.disp.has_displacement) {
                const uint64_t target = address + next + static_cast<uint64_t>(second.mem.disp.value);
                if (isFunction(target)) {
                    held[widest(first.reg.value)] = {target};
                } else {
                    held.erase(widest(first.reg.value));
                }
            } else if (instruction.mnemonic == ZYDIS_MNEMONIC_MOV && twoOperands && isRegister(first) &&
                       isRegister(second)) {
                const auto source = held.find(widest(second.reg.value));
                Addresses values = source == held.end() ? Addresses{} : source->second;
                held[widest(first.reg.value)] = values;
            } else if (instruction.meta.category == ZYDIS_CATEGORY_CMOV && isRegister(first) &&
                       isRegister(second)) {
                const auto source = held.find(widest(second.reg.value));
                if (source != held.end()) {
                    Addresses values = source->second;
                    addAll(held[widest(first.reg.value)], values);
                }
            } else if (instruction.mnemonic == ZYDIS_MNEMONIC_MOV && twoOperands &&
                       first.type == ZYDIS_OPERAND_TYPE_MEMORY && isRegister(second) &&
                       first.size == 64) {
                const auto source = held.find(widest(second.reg.value));
                if (source != held.end() && source->second.size() >= 2) {
                    Addresses values = source->second;
                    std::sort(values.begin(), values.end());
                    if (std::find(alternatives.begin(), alternatives.end(), values) == alternatives.end()) {
                        alternatives.push_back(std::move(values));
                    }
                }
            } else {
                for (uint8_t i = 0; i < instruction.operand_count; ++i) {
                    if (isRegister(operands[i]) && (operands[i].actions & ZYDIS_OPERAND_ACTION_MASK_WRITE)) {
                        held.erase(widest(operands[i].reg.value));
                    }
                }
            }
            // A call may change any register; a branch forward hands on
            // what is held to its target; nothing falls through a jump.
            if (instruction.meta.category == ZYDIS_CATEGORY_CALL) {
                held.clear();
            } else if (instruction.meta.category == ZYDIS_CATEGORY_COND_BR ||
                       instruction.meta.category == ZYDIS_CATEGORY_UNCOND_BR) {
                if (first.type == ZYDIS_OPERAND_TYPE_IMMEDIATE && first.imm.is_relative) {
                    const uint64_t target = next + static_cast<uint64_t>(first.imm.value.s);
                    if (target > at && target < size) {
                        merge(atTargets[target], held);
                    }
                }
                if (instruction.meta.category == ZYDIS_CATEGORY_UNCOND_BR) {
                    held.clear();
                }
            } else if (instruction.meta.category == ZYDIS_CATEGORY_RET) {
                held.clear();
            }
            at = next;
        }
    }
    return alternatives;
}

}  // namespace tarvix::needs
