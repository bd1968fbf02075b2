// Command-line program of the stand-in fitter.
#include <cstdio>
#include <cstring>

#include "db/ruve/ruve_version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::printf("usage: physopt_run\n");
            return 0;
        }
        std::fprintf(stderr, "physopt_run: unknown option '%s'\n", argv[i]);
        return 2;
    }
    std::printf("physopt %s\n", ruve_version());
    std::printf("families:");
    for (int f : ruve_supported_families()) std::printf(" %d", f);
    std::printf("\n");
    return 0;
}
