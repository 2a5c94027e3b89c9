// Which bytes of a file's executable sections are code, found from what is
// known to be code and followed from there, and which of that code is only
// reached through IFUNC (and target_clones) resolvers.
//
// Known: the FDE ranges of .eh_frame and a PE image's .pdata, function
// symbols with sizes that hold together (within their section, over no
// other function's start), the PLT, .init and .fini; known code ends early
// at bytes that decode as no instruction. Followed: the entry point, PE
// exports and TLS callbacks, IFUNC resolvers, function symbols without a
// size (or with an untrusted one), the targets of the file's relocations
// and of the direct calls and jumps of code already decoded, and addresses
// that code takes (a RIP-relative lea, a mov of an immediate). Dispatched:
// what resolvers, lists of variants and selectors (selector_stores.h) choose,
// told apart where the file has resolvers or a program's roots are given.
// What is left
// is read as code only where it holds together as code (docs/tarvix-info.md
// gives the rule and what it was measured on); the rest is data.
#pragma once

#include <Zydis/Zydis.h>
#include <stdint.h>

#include <string>
#include <vector>

#include "binary.h"

namespace tarvix::needs {

// Told of each instruction taken as code, once each. Units are numbered
// from 0 in the order they are found. Visits come from up to `lanes`
// threads at once, each call on its lane's thread, so that what a visitor
// adds up per lane needs no lock; a unit is visited on one lane at a time.
class CodeVisitor {
public:
    virtual ~CodeVisitor() = default;
    // Before any visit. Units tell apart only where the file has resolvers
    // or a program's roots are given (some may be dispatched or
    // unreached); elsewhere every unit is required, and a visitor may add
    // up by lane alone.
    virtual void lanesAre(unsigned lanes, bool unitsTellApart) = 0;
    // Before any instruction of units below count is visited.
    virtual void unitsAre(size_t count) = 0;
    virtual void visit(unsigned lane, size_t unit, bool guessed, const ZydisDecodedInstruction& instruction,
                       uint64_t fileOffset) = 0;
    // Where units tell apart: whether the instructions of two units visited
    // need the same features.
    virtual bool sameFeatures(size_t a, size_t b) const = 0;
};

struct CodeUnit {
    uint32_t range = 0;      // in Binary::code
    uint64_t address = 0;    // where it starts
    bool guessed = false;    // taken as code because it holds together
    bool dispatched = false; // reached only through resolvers and selectors
    bool unreached = false;  // the program reaches it by no root (bound exports given)
};

struct CodeMap {
    std::vector<CodeUnit> units;
    uint64_t codeBytes = 0;
    uint64_t paddingBytes = 0;  // NOPs, int3 and zeros between code
    uint64_t dataBytes = 0;     // everything else
    bool resolvers = false;     // the file has IFUNC resolvers
};

// False, with the reason, when the code cannot be read or what says where
// it is does not hold together. With boundExports (the sorted addresses of
// the exports some file of a program binds to), the other exports are no
// roots, and code that no root reaches is unreached.
bool mapCode(const Bytes& bytes, const Binary& binary, const std::vector<uint64_t>* boundExports,
             unsigned threads, CodeVisitor& visitor, CodeMap& map, std::string& problem);

}  // namespace tarvix::needs
