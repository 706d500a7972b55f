// Docks' strut properties are written by other programs: any values, on any root and monitor,
// give bands inside the root and a work area inside the monitor.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <vector>

#include "platform/linux/work_area.h"

using namespace zephlin::platform;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The root's size, then the monitor, then the values of one property (4 or 12 of them).
    if (size < 4 + 16) return 0;
    uint16_t w = 0, h = 0;
    std::memcpy(&w, data, 2);
    std::memcpy(&h, data + 2, 2);
    int16_t m[4];
    std::memcpy(m, data + 4, 8);
    const Rect monitor{m[0], m[1], m[0] + (m[2] & 0xfff), m[1] + (m[3] & 0xfff)};
    const bool has_published = data[12] & 1;
    int16_t p[3];
    std::memcpy(p, data + 13, 6);
    const std::optional<Rect> published =
        has_published ? std::optional<Rect>(Rect{p[0], p[1], p[0] + (p[2] & 0xfff), p[1] + 600}) : std::nullopt;
    std::vector<uint32_t> values((size - 20) / 4);
    if (!values.empty()) std::memcpy(values.data(), data + 20, values.size() * 4);
    if (values.size() > 12) values.resize(12);
    const auto bands = linux_x11::strut_bands(values, w, h);
    for (const auto& band : bands) {
        const Rect& b = band.band;
        if (b.left < 0 || b.top < 0 || b.right > w || b.bottom > h || b.left >= b.right || b.top >= b.bottom) std::abort();
    }
    const Rect work = linux_x11::work_area(monitor, published, bands);
    if (monitor.width() > 0 && monitor.height() > 0 &&
        (work.left < monitor.left || work.top < monitor.top || work.right > monitor.right || work.bottom > monitor.bottom ||
         work.width() <= 0 || work.height() <= 0))
        std::abort();
    return 0;
}
