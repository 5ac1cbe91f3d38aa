// zq4sim-factory-nand FILE: the chip of a fresh state folder with the default resources, made at
// build time (FILE and its side file FILE.nand), for zq4sim to copy into each new state folder.
#include <cstdio>

#include "factory_nand.h"

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: zq4sim-factory-nand FILE\n");
        return 2;
    }
    const std::string why = zq4sim::make_factory_nand(argv[1], "");
    if (!why.empty()) {
        std::fprintf(stderr, "zq4sim-factory-nand: %s\n", why.c_str());
        return 1;
    }
    return 0;
}
