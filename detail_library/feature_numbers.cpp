#include "feature_numbers.h"

#include "library_detail.h"
#include "once_only.h"

namespace tarvix::detail_library {

namespace {

// The table's rows that are the first of their name, in order; filled once.
struct Numbering {
    const detail::FeatureBit* rows[mostFeatures];
    int count;
};
Numbering numbering;
OnceFlag numbered = TARVIX_ONCE_FLAG;

void number() {
    int count = 0;
    const detail::FeatureTable table = detail::featureBits();
    for (const detail::FeatureBit& row : table) {
        if (detail::findFeature(row.name) == &row && count < mostFeatures) {
            numbering.rows[count++] = &row;
        }
    }
    numbering.count = count;
}

const Numbering& numbers() {
    onceOnly(numbered, number);
    return numbering;
}

char lowerCase(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

bool sameIgnoringCase(const char* left, const char* right) {
    for (; *left != '\0' && lowerCase(*left) == lowerCase(*right); ++left, ++right) {
    }
    return lowerCase(*left) == lowerCase(*right);
}

}  // namespace

int featureCount() {
    return numbers().count;
}

const char* featureName(int feature) {
    const Numbering& all = numbers();
    return feature >= 0 && feature < all.count ? all.rows[feature]->name : nullptr;
}

int featureNumber(const char* name) {
    const Numbering& all = numbers();
    for (int feature = 0; feature < all.count; ++feature) {
        if (sameIgnoringCase(all.rows[feature]->name, name)) {
            return feature;
        }
    }
    return -1;
}

}  // namespace tarvix::detail_library
