#include <cstdio>
#include <string_view>

#include "base/version.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::printf("zephlin %.*s\n", int(zephlin::kVersion.size()), zephlin::kVersion.data());
            return 0;
        }
    }
    std::printf("zephlin %.*s\n", int(zephlin::kVersion.size()), zephlin::kVersion.data());
    return 0;
}
