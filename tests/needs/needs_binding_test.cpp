// Which definitions a program's references bind to: by name and version,
// the first file in load order, as glibc's loader binds them; and the
// symbol versions read from Debian's own libc.so.6 and /bin/ls.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "binary.h"
#include "dynamic_symbols.h"
#include "symbol_binding.h"

namespace tarvix::needs {
namespace {

DynamicSymbol symbol(const char* name, const char* version, uint64_t address = 0) {
    return {name, version, address};
}

TEST(NeedsBinding, ReferencesBindToTheFirstDefinitionOfTheirVersionInLoadOrder) {
    DynamicSymbols program, selinux, libc, loader;
    libc.versioned = loader.versioned = selinux.versioned = true;
    // The program defines malloc without versions: it interposes libc's.
    program.definitions = {symbol("malloc", "", 0x100)};
    program.references = {symbol("memcpy", "GLIBC_2.14"), symbol("gone", "")};
    selinux.references = {symbol("malloc", "GLIBC_2.2.5"), symbol("memcpy", "GLIBC_2.2.5"),
                          symbol("strlen", ""), symbol("dl_thing", "GLIBC_2.35")};
    libc.definitions = {symbol("malloc", "GLIBC_2.2.5", 0x1000), symbol("memcpy", "GLIBC_2.2.5", 0x2000),
                        symbol("memcpy", "GLIBC_2.14", 0x3000), symbol("strlen", "GLIBC_2.2.5", 0x4000), symbol("strlen", "GLIBC_2.3", 0x4100),
                        symbol("dl_thing", "GLIBC_2.34", 0x5000), symbol("__libc_early_init", "GLIBC_PRIVATE", 0x6000)};
    loader.definitions = {symbol("dl_thing", "GLIBC_2.35", 0x700), symbol("_dl_catch_error", "GLIBC_PRIVATE", 0x800)};
    // ld.so's relocations name its own _dl_catch_error, which libc.so.6
    // (earlier in load order) defines too.
    libc.definitions.push_back(symbol("_dl_catch_error", "GLIBC_PRIVATE", 0x7000));
    loader.references = {symbol("_dl_catch_error", "GLIBC_PRIVATE")};
    const std::vector<std::vector<uint64_t>> bound = boundDefinitions({&program, &selinux, &libc, &loader});
    ASSERT_EQ(bound.size(), 4u);
    EXPECT_EQ(bound[0], (std::vector<uint64_t>{0x100}));
    EXPECT_TRUE(bound[1].empty());
    // Each memcpy to its version; an unversioned strlen to each (the
    // loader takes one); dl_thing to the file with its version;
    // __libc_early_init, which ld.so looks up by name.
    EXPECT_EQ(bound[2], (std::vector<uint64_t>{0x2000, 0x3000, 0x4000, 0x4100, 0x6000, 0x7000}));
    EXPECT_EQ(bound[3], (std::vector<uint64_t>{0x700}));
}

bool has(const std::vector<DynamicSymbol>& symbols, const std::string& name, const std::string& version) {
    return std::any_of(symbols.begin(), symbols.end(),
                       [&](const DynamicSymbol& s) { return s.name == name && s.version == version; });
}

TEST(NeedsBinding, VersionsAreReadAsReadelfShowsThem) {
    const auto symbolsOf = [](const char* path) {
        FileBytes bytes;
        Binary binary;
        std::string problem;
        EXPECT_TRUE(bytes.open(path, problem) && readBinary(bytes, binary, problem)) << path << ": " << problem;
        return binary.elf ? readDynamicSymbols(bytes, *binary.elf) : DynamicSymbols{};
    };
    // readelf --dyn-syms: memcpy@GLIBC_2.2.5 and memcpy@@GLIBC_2.14;
    // __libc_start_main@GLIBC_2.34 among ls's undefined ones.
    const DynamicSymbols libc = symbolsOf("/lib/x86_64-linux-gnu/libc.so.6");
    EXPECT_TRUE(libc.versioned);
    EXPECT_TRUE(has(libc.definitions, "memcpy", "GLIBC_2.2.5"));
    EXPECT_TRUE(has(libc.definitions, "memcpy", "GLIBC_2.14"));
    EXPECT_FALSE(has(libc.references, "memcpy", "GLIBC_2.14"));
    const DynamicSymbols ls = symbolsOf("/bin/ls");
    EXPECT_TRUE(has(ls.references, "__libc_start_main", "GLIBC_2.34"));
    EXPECT_FALSE(has(ls.definitions, "__libc_start_main", "GLIBC_2.34"));
}

}  // namespace
}  // namespace tarvix::needs
