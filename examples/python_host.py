#!/usr/bin/env python3
"""A Python host: the tarvix module (python/, or installed with pip or the
Debian package python3-tarvix) probes the processor; this prints the record
and the list.

    python_host.py [LIBRARY]   (default: TARVIX_LIBRARY, else the system's)
"""
import os
import sys

import tarvix


def main():
    if len(sys.argv) > 1:
        os.environ["TARVIX_LIBRARY"] = sys.argv[1]
    info = tarvix.probe()  # about one second: the clock rate is measured
    print("vendor", info.vendor)
    print("maxLeaf", info.max_leaf)
    print("maxExtLeaf", info.max_ext_leaf)
    print("extFeaturesEdx", info.ext_features_edx)
    print("extFeaturesEcx", info.ext_features_ecx)
    print("brandString", info.brand_string)
    print("modelName", info.model_name if info.model_name is not None else "(none)")
    print("family", info.family)
    print("model", info.model)
    print("stepping", info.stepping)
    print("mhz %.3f" % info.mhz)
    print("ghz %.3f" % info.ghz)
    for cap in info.caps:
        print("cap", cap.index, cap.bit, cap.name)


if __name__ == "__main__":
    main()
