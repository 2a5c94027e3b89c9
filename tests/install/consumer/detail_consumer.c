/* A C99 host of the installed detail library: this processor's vendor,
 * level and how many features it has, as one line. */
#include <stdio.h>

#include <tarvix/detail.h>

int main(void) {
    const tarvix_detail* here = tarvix_detail_this();
    tarvix_signature signature = {0};
    int features = 0;
    int feature;
    const char* level = tarvix_detail_level(here);
    signature.size = sizeof signature;
    if (here == NULL || tarvix_detail_signature(here, &signature) != TARVIX_OK) {
        return 1;
    }
    for (feature = 0; feature < tarvix_feature_count(); ++feature) {
        features += tarvix_detail_has_cpu(here, feature);
    }
    printf("vendor %s level %s features %d\n", signature.vendor, level != NULL ? level : "none",
           features);
    return 0;
}
