// The product -march values of GCC and Clang, each with the features that
// the compiler's own definition of it turns on, version by version.
#pragma once

#include <vector>

#include "catalogue.h"
#include "compiler.h"

namespace tarvix::info {

struct ProductMarch {
    const char* name;                  // "znver3", as -march= takes it
    features::FeatureSet features;  // beyond x86-64's
};

// Every product -march this compiler version defines, in the table's order.
std::vector<ProductMarch> productMarches(const Compiler& compiler);

}  // namespace tarvix::info
