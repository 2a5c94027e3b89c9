// The features instructions need are the catalogue's, by its enum: the
// needs tables name them as the catalogue does.
#pragma once

#include "catalogue.h"

namespace tarvix::needs {

using FeatureId = features::Feature;
using features::featureCount;

// A feature by name; a name the catalogue lacks does not compile where the
// answer is a constant.
constexpr FeatureId featureId(const char* name) {
    return features::featureCalled(name);
}

}  // namespace tarvix::needs
