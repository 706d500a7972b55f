// zephlin-pack: checks a workshop skin pack (.zephlin) or a keyboard theme (.zephkb)
// the way the program does, and prints its normalised JSON or the message that
// refuses it. For pack authors.
//
//   zephlin-pack FILE...    exit 0 when every file is accepted, 1 otherwise, 2 on usage

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "skins/keyboard_theme.h"
#include "skins/workshop_validation.h"

namespace {

// A file is read whole only when it is small enough to be accepted at all.
bool read_file(const std::filesystem::path& path, size_t limit, std::string& out, std::string& error) {
    std::error_code ec;
    if (!std::filesystem::is_regular_file(path, ec)) {
        error = "not a regular file";
        return false;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot be read";
        return false;
    }
    out.assign(std::istreambuf_iterator<char>(in), {});
    if (out.size() > limit + 1) out.resize(limit + 1);  // the size rule refuses it all the same
    return true;
}

bool check(const std::filesystem::path& path) {
    bool keyboard = path.extension() == ".zephkb";
    std::string text, error;
    if (!read_file(path, keyboard ? zephlin::kMaxKeyboardThemeBytes : zephlin::kMaxWorkshopPackBytes, text, error)) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::string normalised;
    if (keyboard) {
        auto theme = zephlin::parse_workshop_keyboard(text);
        if (!theme) error = theme.error();
        else normalised = zephlin::serialize_workshop_keyboard(*theme);
    } else {
        auto pack = zephlin::validate_workshop_skin(text);
        if (!pack) error = pack.error();
        else normalised = zephlin::serialize_workshop_skin(*pack);
    }
    if (!error.empty()) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("%s\n", normalised.c_str());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: zephlin-pack FILE.zephlin|FILE.zephkb...\n");
        return 2;
    }
    bool all = true;
    for (int i = 1; i < argc; ++i) all = check(argv[i]) && all;
    return all ? 0 : 1;
}
