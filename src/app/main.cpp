#include <cstdio>
#include <string_view>

#include "app/app_main.h"
#include "base/version.h"
#include "platform/platform.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--version") {
            std::printf("zephlin %.*s\n", int(zephlin::kVersion.size()), zephlin::kVersion.data());
            return 0;
        }
    }
    return zephlin::app_main(argc, argv, [](bool headless) { return zephlin::platform::create_platform(headless); });
}
