// Runs the fuzz targets over saved inputs without libFuzzer: `replay NAME PATH...` hands every
// file named on the command line, and every file below a named folder, to target NAME once.
// `make test` builds every target into this one program under g++ (with the sanitizers), so
// the targets keep building and their seeds keep passing between fuzzing runs.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Each target's libFuzzer entry points, renamed by the build (fuzz/targets.cmake); a target
// without an initialiser leaves its weak reference null.
#define ZEPHLIN_FUZZ_TARGET(name)                                                   \
    extern "C" int zephlin_fuzz_one_##name(const std::uint8_t* data, std::size_t size); \
    extern "C" __attribute__((weak)) int zephlin_fuzz_init_##name(int* argc, char*** argv);
#include "replay_targets.inc"
#undef ZEPHLIN_FUZZ_TARGET

namespace {

bool read_file(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

struct Target {
    std::string_view name;
    int (*test_one)(const std::uint8_t* data, std::size_t size);
    int (*initialize)(int* argc, char*** argv);
};

const Target kTargets[] = {
#define ZEPHLIN_FUZZ_TARGET(name) {#name, zephlin_fuzz_one_##name, zephlin_fuzz_init_##name},
#include "replay_targets.inc"
#undef ZEPHLIN_FUZZ_TARGET
};

}  // namespace

int main(int argc, char** argv) {
    const Target* target = nullptr;
    if (argc >= 2) {
        for (const auto& t : kTargets) {
            if (t.name == argv[1]) target = &t;
        }
    }
    if (!target) {
        std::fprintf(stderr, "usage: replay TARGET PATH...; the targets:");
        for (const auto& t : kTargets) std::fprintf(stderr, " %.*s", int(t.name.size()), t.name.data());
        std::fprintf(stderr, "\n");
        return 2;
    }
    // The target sees the command line libFuzzer would give it: the program and the paths.
    argv[1] = argv[0];
    ++argv;
    --argc;
    if (target->initialize) target->initialize(&argc, &argv);
    std::vector<std::filesystem::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::filesystem::path arg(argv[i]);
        std::error_code ec;
        if (std::filesystem::is_directory(arg, ec)) {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(arg, ec)) {
                if (entry.is_regular_file()) inputs.push_back(entry.path());
            }
        } else if (std::filesystem::is_regular_file(arg, ec)) {
            inputs.push_back(arg);
        }
        if (ec) {
            std::fprintf(stderr, "replay: %s: %s\n", argv[i], ec.message().c_str());
            return 2;
        }
    }
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no inputs in the given paths\n");
        return 2;
    }
    std::sort(inputs.begin(), inputs.end());
    std::string bytes;
    for (const auto& path : inputs) {
        if (!read_file(path, bytes)) {
            std::fprintf(stderr, "replay: cannot read %s\n", path.c_str());
            return 2;
        }
        // A copy of exactly the input's size, so the sanitizers see any read past its end.
        std::vector<std::uint8_t> copy(bytes.begin(), bytes.end());
        target->test_one(copy.data(), copy.size());
    }
    std::printf("replay: %zu inputs, no fault\n", inputs.size());
    return 0;
}
