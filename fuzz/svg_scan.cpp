// The static-SVG scan: an accepted picture holds nothing that could run, load or
// refer outside itself.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/utf8.h"
#include "fuzz_check.h"
#include "skins/svg_scan.h"

using namespace zephlin;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);
    if (!is_valid_utf8(text) || !is_static_svg(text)) return 0;
    // Letters may form any word inside a value (path data "M0 0Lhref" is harmless), so what
    // is checked is what no value may hold: declarations, entities, escapes.
    for (std::string_view banned : {"<!", "<?", "&", "\\"})
        FUZZ_CHECK(text.find(banned) == std::string_view::npos);
    // Every tag names an allowed element, so none begins with a banned one.
    for (std::string_view tag : {"<script", "<use", "<image", "<foreignObject", "<style", "<a ", "<text"})
        FUZZ_CHECK(text.find(tag) == std::string_view::npos);
    // The only colon an accepted picture may hold is in the SVG namespace.
    std::string rest(text);
    const std::string ns = "http://www.w3.org/2000/svg";
    for (size_t at; (at = rest.find(ns)) != std::string::npos;) rest.erase(at, ns.size());
    FUZZ_CHECK(rest.find(':') == std::string::npos);
    FUZZ_CHECK(text.find('<') != std::string_view::npos);
    return 0;
}
