#pragma once
// The work area of a monitor: the monitor less what docks and panels keep for themselves.
// A window manager may publish one rectangle for the whole desktop (_NET_WORKAREA), or none
// (tiling managers such as i3), and the one it publishes cannot describe a bar along an edge
// between two monitors. Every dock says what it keeps with a strut on its own window
// (_NET_WM_STRUT_PARTIAL, or the older _NET_WM_STRUT for a whole edge), counted from the
// edges of the root window. The work area is the published one clipped to the monitor, less
// every strut it does not reflect. Nothing here talks to the X server.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "platform/geometry.h"

namespace zephlin::platform::linux_x11 {

enum class Edge : uint8_t { left, right, top, bottom };

// A band along one edge of the root window that a dock keeps, in root coordinates.
struct Reserved {
    Edge edge;
    Rect band;
    bool operator==(const Reserved&) const = default;
};

// The bands of one dock's strut property: 12 values of _NET_WM_STRUT_PARTIAL (the widths of
// the left, right, top and bottom bands, then the first and last row or column of each, in
// that order), or 4 of _NET_WM_STRUT (widths; each band runs along its whole edge). Other
// programs write these values: widths and spans are kept within the root window, and a band
// of no width or a span that ends before it starts keeps nothing.
inline std::vector<Reserved> strut_bands(std::span<const uint32_t> values, int32_t root_width, int32_t root_height) {
    std::vector<Reserved> out;
    if ((values.size() != 4 && values.size() != 12) || root_width <= 0 || root_height <= 0) return out;
    const bool partial = values.size() == 12;
    const auto within = [](uint32_t v, int32_t limit) { return int32_t(std::min<uint32_t>(v, uint32_t(limit))); };
    for (size_t i = 0; i < 4; ++i) {
        const auto edge = Edge(i);
        const bool vertical = edge == Edge::left || edge == Edge::right;
        const int32_t across = vertical ? root_width : root_height;  // the band's width runs this way
        const int32_t along = vertical ? root_height : root_width;   // and its span this way
        const int32_t width = within(values[i], across);
        if (width == 0) continue;
        int32_t first = 0, end = along;  // end exclusive
        if (partial) {
            const uint32_t start = values[4 + 2 * i], last = values[5 + 2 * i];
            if (last < start || start >= uint32_t(along)) continue;
            first = int32_t(start);
            end = within(last, along - 1) + 1;
        }
        Rect band;
        switch (edge) {
            case Edge::left: band = {0, first, width, end}; break;
            case Edge::right: band = {root_width - width, first, root_width, end}; break;
            case Edge::top: band = {first, 0, end, width}; break;
            case Edge::bottom: band = {first, root_height - width, end, root_height}; break;
        }
        out.push_back({edge, band});
    }
    return out;
}

inline Rect intersect(const Rect& a, const Rect& b) {
    return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
}

inline bool empty(const Rect& r) { return r.width() <= 0 || r.height() <= 0; }

// The work area of `monitor`. `published` is the desktop's _NET_WORKAREA when there is one: it
// stands where it meets the monitor (a work area that misses the monitor says nothing about
// it), and a manager's own panels that set no strut are known only from it. A band that
// overlaps the monitor and reaches past the published area is a dock that area leaves out (no
// area published, one published before the dock came, or a bar between two monitors): the
// area gives way to it on the band's side. Should the bands leave nothing, the monitor's
// published area (or the monitor) stands.
inline Rect work_area(const Rect& monitor, const std::optional<Rect>& published, std::span<const Reserved> reserved) {
    Rect base = monitor;
    if (published) {
        const Rect clipped = intersect(monitor, *published);
        if (!empty(clipped)) base = clipped;
    }
    Rect work = base;
    for (const Reserved& r : reserved) {
        if (empty(intersect(r.band, monitor))) continue;
        switch (r.edge) {
            case Edge::left: work.left = std::max(work.left, r.band.right); break;
            case Edge::right: work.right = std::min(work.right, r.band.left); break;
            case Edge::top: work.top = std::max(work.top, r.band.bottom); break;
            case Edge::bottom: work.bottom = std::min(work.bottom, r.band.top); break;
        }
    }
    return empty(work) ? base : work;
}

}  // namespace zephlin::platform::linux_x11
