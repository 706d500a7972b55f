#include "skins/workshop_skin.h"

#include "skins/record_reader.h"

namespace zephlin {

namespace {

std::vector<std::string_view> names_of(const auto& table) { return {table.begin(), table.end()}; }

void read_marking(RecordReader& r, Marking& m) {
    r.text("id", m.id);
    r.name_of("part", names_of(kMarkingParts), m.part);
    r.text("color", m.color);
    r.number("opacity", m.opacity);
    r.array("points", [&](const Json& point, const std::string& where) {
        if (!point.is_array() || point.size() != 2 || !point[0].is_number() || !point[1].is_number())
            return r.fail(where, "expected an array of two numbers");
        m.points.push_back({point[0].get<double>(), point[1].get<double>()});
    });
}

void read_accessory(RecordReader& r, Accessory& a) {
    r.text("id", a.id);
    r.text("name", a.name);
    r.name_of("anchor", names_of(kAccessoryAnchors), a.anchor);
    r.optional_text("imageDataUrl", a.imageDataUrl);
    r.number("x", a.x);
    r.number("y", a.y);
    r.number("scale", a.scale);
    r.number("rotation", a.rotation);
    r.number("opacity", a.opacity);
    r.boolean("visible", a.visible);
}

void read_layers(RecordReader& r, std::array<std::optional<std::string>, 9>& layers, const Json& object) {
    // Unlike every other record, the layers know all their members: a name in
    // another letter case is a mistake worth reporting.
    for (auto it = object.begin(); it != object.end() && r.ok(); ++it) {
        bool known = false;
        for (auto part : kMarkingParts) known = known || it.key() == part;
        if (!known) {
            std::string expected = "unknown layer, expected one of";
            for (size_t i = 0; i < kMarkingParts.size(); ++i) expected += (i ? ", " : " ") + std::string(kMarkingParts[i]);
            r.fail(it.key(), expected);
        }
    }
    for (size_t i = 0; i < kMarkingParts.size(); ++i) r.optional_text(kMarkingParts[i], layers[i]);
}

void add_optional_text(RecordWriter& w, std::string_view key, const std::optional<std::string>& text) {
    if (text) w.add(key, *text);
    else w.add_null(key);
}

std::string write_points(const std::vector<std::array<double, 2>>& points) {
    std::string out = "[";
    for (size_t i = 0; i < points.size(); ++i) {
        if (i) out += ',';
        out += '[' + format_double(points[i][0]) + ',' + format_double(points[i][1]) + ']';
    }
    return out + "]";
}

}  // namespace

std::expected<WorkshopSkin, std::string> read_workshop_skin(const Json& value) {
    WorkshopSkin s;
    RecordReader r(value, "");
    r.text("format", s.format);
    r.u32("formatVersion", s.formatVersion);
    r.text("id", s.id);
    r.text("name", s.name);
    r.text("author", s.author);
    r.text("description", s.description);
    r.texts("tags", s.tags);
    r.text("createdAt", s.createdAt);
    r.object("colors", [&](RecordReader& c) {
        for_each_skin_colour(s.colors, [&](std::string_view key, std::string& out) { c.text(key, out); });
        c.number("maskAlpha", s.colors.maskAlpha);
    });
    r.object("proportions", [&](RecordReader& p) {
        p.text("build", s.proportions.build);
        p.text("headSurface", s.proportions.headSurface);
        for_each_proportion(s.proportions, [&](std::string_view key, double& out, double, double) { p.number(key, out); });
    });
    r.object("skeleton", [&](RecordReader& k) {
        for_each_skeleton_value(s.skeleton, [&](std::string_view key, double& out, double, double) { k.number(key, out); });
    });
    r.object("features", [&](RecordReader& f) {
        for_each_feature(s.features, [&](std::string_view key, bool& out) { f.boolean(key, out); });
    });
    r.array("bezMarkings", [&](const Json& element, const std::string& where) {
        RecordReader m = r.nested(element, where);
        read_marking(m, s.bezMarkings.emplace_back());
        r.adopt(m);
    });
    r.object("partLayers", [&](RecordReader& l) { read_layers(l, s.partLayers, *r.raw("partLayers")); });
    r.array("accessories", [&](const Json& element, const std::string& where) {
        RecordReader a = r.nested(element, where);
        read_accessory(a, s.accessories.emplace_back());
        r.adopt(a);
    });
    if (!r.ok()) return std::unexpected(r.error());
    const Json* keyboard = r.raw("keyboard");
    if (keyboard && !keyboard->is_null()) {
        auto k = read_workshop_keyboard(*keyboard, "keyboard/");
        if (!k) return std::unexpected(k.error());
        s.keyboard = std::move(*k);
    }
    return s;
}

std::string serialize_workshop_skin(const std::optional<WorkshopSkin>& skin) {
    if (!skin) return "null";
    const WorkshopSkin& s = *skin;
    RecordWriter colors;
    for_each_skin_colour(s.colors, [&](std::string_view key, const std::string& c) { colors.add(key, c); });
    colors.add("maskAlpha", s.colors.maskAlpha);
    RecordWriter proportions;
    proportions.add("build", s.proportions.build).add("headSurface", s.proportions.headSurface);
    for_each_proportion(s.proportions, [&](std::string_view key, double v, double, double) { proportions.add(key, v); });
    RecordWriter skeleton;
    for_each_skeleton_value(s.skeleton, [&](std::string_view key, double v, double, double) { skeleton.add(key, v); });
    RecordWriter features;
    for_each_feature(s.features, [&](std::string_view key, bool v) { features.add(key, v); });

    std::string markings = "[";
    for (size_t i = 0; i < s.bezMarkings.size(); ++i) {
        const Marking& m = s.bezMarkings[i];
        RecordWriter w;
        w.add("id", m.id).add("part", kMarkingParts[m.part]).add("color", m.color).add("opacity", m.opacity);
        w.add_raw("points", write_points(m.points));
        if (i) markings += ',';
        markings += w.finish();
    }
    markings += "]";
    RecordWriter layers;
    for (size_t i = 0; i < kMarkingParts.size(); ++i) add_optional_text(layers, kMarkingParts[i], s.partLayers[i]);
    std::string accessories = "[";
    for (size_t i = 0; i < s.accessories.size(); ++i) {
        const Accessory& a = s.accessories[i];
        RecordWriter w;
        w.add("id", a.id).add("name", a.name).add("anchor", kAccessoryAnchors[a.anchor]);
        add_optional_text(w, "imageDataUrl", a.imageDataUrl);
        w.add("x", a.x).add("y", a.y).add("scale", a.scale).add("rotation", a.rotation).add("opacity", a.opacity);
        w.add("visible", a.visible);
        if (i) accessories += ',';
        accessories += w.finish();
    }
    accessories += "]";

    RecordWriter w;
    w.add("format", s.format).add("formatVersion", s.formatVersion).add("id", s.id).add("name", s.name);
    w.add("author", s.author).add("description", s.description).add_raw("tags", write_text_array(s.tags));
    w.add("createdAt", s.createdAt).add_raw("colors", colors.finish()).add_raw("proportions", proportions.finish());
    w.add_raw("skeleton", skeleton.finish()).add_raw("features", features.finish());
    w.add_raw("bezMarkings", markings).add_raw("partLayers", layers.finish()).add_raw("accessories", accessories);
    w.add_raw("keyboard", s.keyboard ? serialize_workshop_keyboard(*s.keyboard) : "null");
    return w.finish();
}

WorkshopSkinMeta workshop_skin_meta_of(const WorkshopSkin& s) {
    return {s.id, s.name, s.author, s.description, s.tags, s.createdAt};
}

std::string serialize_workshop_skin_meta(const WorkshopSkinMeta& m) {
    RecordWriter w;
    w.add("id", m.id).add("name", m.name).add("author", m.author).add("description", m.description);
    w.add_raw("tags", write_text_array(m.tags)).add("createdAt", m.createdAt);
    return w.finish();
}

}  // namespace zephlin
