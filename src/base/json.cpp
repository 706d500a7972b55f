#include "base/json.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

#include "base/utf8.h"

namespace zephlin {
namespace {

// Appends `key` escaped for a JSON pointer ("~" -> "~0", "/" -> "~1").
void append_pointer_token(std::string& out, std::string_view key) {
    for (char c : key) {
        if (c == '~') out += "~0";
        else if (c == '/') out += "~1";
        else out += c;
    }
}

// Builds the document from nlohmann's SAX events, adding the checks its own
// DOM builder lacks: depth, repeated members and the error wording.
class StrictBuilder {
public:
    explicit StrictBuilder(const KnownMembers* known) : known_(known) {}

    bool null() { return put(Json(nullptr)); }
    bool boolean(bool v) { return put(Json(v)); }
    bool number_integer(Json::number_integer_t v) { return put(Json(v)); }
    bool number_unsigned(Json::number_unsigned_t v) { return put(Json(v)); }
    bool number_float(Json::number_float_t v, const std::string&) { return put(Json(v)); }
    bool string(std::string& v) { return put(Json(std::move(v))); }
    bool binary(Json::binary_t&) {
        error_ = "unexpected binary value";
        return false;
    }
    bool start_object(std::size_t) { return open(Json::object()); }
    bool start_array(std::size_t) { return open(Json::array()); }
    bool end_object() { return close(); }
    bool end_array() { return close(); }

    bool key(std::string& k) {
        Frame& top = frames_.back();
        if (top.container->contains(k) && (known_ == nullptr || (*known_)(object_pointer(), k))) {
            error_ = member_path(k) + ": repeated member";
            return false;
        }
        top.key = std::move(k);
        return true;
    }

    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
        std::string_view what = ex.what();
        // Drop nlohmann's "[json.exception.parse_error.101] " tag.
        if (!what.empty() && what.front() == '[') {
            auto end = what.find("] ");
            if (end != std::string_view::npos) what.remove_prefix(end + 2);
        }
        std::string where = current_location();
        error_ = where.empty() ? std::string(what) : where + ": " + std::string(what);
        return false;
    }

    Json take_root() { return std::move(root_); }
    std::string take_error() { return std::move(error_); }

private:
    struct Frame {
        Json* container;
        std::string key;  // the member being read, for objects
    };

    bool put(Json&& value) {
        if (frames_.empty()) {
            root_ = std::move(value);
            return true;
        }
        Frame& top = frames_.back();
        if (top.container->is_object()) (*top.container)[top.key] = std::move(value);
        else top.container->push_back(std::move(value));
        return true;
    }

    bool open(Json&& container) {
        if (frames_.size() >= static_cast<std::size_t>(kMaxJsonDepth)) {
            std::string where = current_location();
            error_ = (where.empty() ? std::string("value") : where) + ": nesting deeper than " +
                     std::to_string(kMaxJsonDepth);
            return false;
        }
        Json* slot;
        if (frames_.empty()) {
            root_ = std::move(container);
            slot = &root_;
        } else {
            Frame& top = frames_.back();
            if (top.container->is_object()) {
                slot = &((*top.container)[top.key] = std::move(container));
            } else {
                top.container->push_back(std::move(container));
                slot = &top.container->back();
            }
        }
        // A child's slot never moves while it is open: its parent only grows
        // after the child has been closed.
        frames_.push_back(Frame{slot, {}});
        return true;
    }

    bool close() {
        frames_.pop_back();
        return true;
    }

    // JSON pointer of the innermost open container.
    std::string object_pointer() const {
        std::string out;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            out += '/';
            const Frame& f = frames_[i];
            if (f.container->is_object()) append_pointer_token(out, f.key);
            else out += std::to_string(f.container->size() - 1);
        }
        return out;
    }

    // "a/b/key" (plain, for messages) of a member of the innermost object.
    std::string member_path(std::string_view key) const {
        std::string out = container_path();
        if (!out.empty()) out += '/';
        out += key;
        return out;
    }

    std::string container_path() const {
        std::string out;
        for (std::size_t i = 0; i + 1 < frames_.size(); ++i) {
            if (!out.empty()) out += '/';
            const Frame& f = frames_[i];
            if (f.container->is_object()) out += f.key;
            else out += std::to_string(f.container->size() - 1);
        }
        return out;
    }

    // Where the reader stands, for errors: the member or element being read.
    std::string current_location() const {
        if (frames_.empty()) return {};
        const Frame& top = frames_.back();
        if (top.container->is_object()) {
            if (top.key.empty() && top.container->empty()) return container_path();
            return member_path(top.key);
        }
        std::string out = container_path();
        if (!out.empty()) out += '/';
        out += std::to_string(top.container->size());
        return out;
    }

    const KnownMembers* known_;
    Json root_;
    std::vector<Frame> frames_;
    std::string error_;
};

std::unexpected<JsonError> fail(std::string_view what, std::string_view problem) {
    std::string message(what);
    message += ": ";
    message += problem;
    return std::unexpected(JsonError{std::move(message)});
}

template <class T>
std::expected<T, JsonError> as_integer(const Json& value, std::string_view what) {
    if (value.is_number_unsigned()) {
        auto v = value.get<uint64_t>();
        if (v > static_cast<uint64_t>(std::numeric_limits<T>::max())) return fail(what, "out of range");
        return static_cast<T>(v);
    }
    if (value.is_number_integer()) {
        auto v = value.get<int64_t>();
        if constexpr (std::is_unsigned_v<T>) {
            if (v < 0) return fail(what, "expected a non-negative integer");
            if (static_cast<uint64_t>(v) > std::numeric_limits<T>::max()) return fail(what, "out of range");
        } else {
            if (v < std::numeric_limits<T>::min() || v > std::numeric_limits<T>::max())
                return fail(what, "out of range");
        }
        return static_cast<T>(v);
    }
    return fail(what, "expected an integer");
}

const Json* find_member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

template <class T, class As>
std::expected<T, JsonError> read_member(const Json& object, std::string_view key, As as) {
    if (!object.is_object()) return fail(key, "expected to be a member of an object");
    const Json* member = find_member(object, key);
    if (member == nullptr) return fail(key, "missing");
    return as(*member, key);
}

template <class T, class As>
std::expected<std::optional<T>, JsonError> optional_member(const Json& object, std::string_view key, As as) {
    if (!object.is_object()) return fail(key, "expected to be a member of an object");
    const Json* member = find_member(object, key);
    if (member == nullptr || member->is_null()) return std::optional<T>{};
    auto value = as(*member, key);
    if (!value) return std::unexpected(std::move(value.error()));
    return std::optional<T>(std::move(*value));
}

}  // namespace

KnownMembers top_level_members(std::vector<std::string> keys) {
    return [keys = std::move(keys)](std::string_view pointer, std::string_view key) {
        if (!pointer.empty()) return false;
        for (const std::string& k : keys)
            if (k == key) return true;
        return false;
    };
}

std::expected<Json, JsonError> parse_strict(std::string_view text, const KnownMembers* known) {
    // nlohmann skips a byte-order mark silently; we do not accept one.
    if (text.starts_with("\xEF\xBB\xBF")) return std::unexpected(JsonError{"byte-order mark before the value"});
    // nlohmann takes a NUL byte for the end of the input and would accept
    // whatever follows it; a NUL is never part of JSON text.
    if (auto nul = text.find('\0'); nul != std::string_view::npos)
        return std::unexpected(JsonError{"NUL byte at offset " + std::to_string(nul)});
    StrictBuilder builder(known);
    bool ok = false;
    try {
        ok = Json::sax_parse(text.begin(), text.end(), &builder, Json::input_format_t::json,
                             /*strict=*/true, /*ignore_comments=*/false);
    } catch (const std::exception& e) {
        return std::unexpected(JsonError{e.what()});
    }
    if (!ok) return std::unexpected(JsonError{builder.take_error()});
    return builder.take_root();
}

std::expected<uint8_t, JsonError> as_u8(const Json& v, std::string_view w) { return as_integer<uint8_t>(v, w); }
std::expected<uint16_t, JsonError> as_u16(const Json& v, std::string_view w) { return as_integer<uint16_t>(v, w); }
std::expected<uint32_t, JsonError> as_u32(const Json& v, std::string_view w) { return as_integer<uint32_t>(v, w); }
std::expected<uint64_t, JsonError> as_u64(const Json& v, std::string_view w) { return as_integer<uint64_t>(v, w); }
std::expected<int32_t, JsonError> as_i32(const Json& v, std::string_view w) { return as_integer<int32_t>(v, w); }
std::expected<int64_t, JsonError> as_i64(const Json& v, std::string_view w) { return as_integer<int64_t>(v, w); }

std::expected<double, JsonError> as_f64(const Json& value, std::string_view what) {
    if (!value.is_number()) return fail(what, "expected a number");
    return value.get<double>();
}

std::expected<bool, JsonError> as_bool(const Json& value, std::string_view what) {
    if (!value.is_boolean()) return fail(what, "expected true or false");
    return value.get<bool>();
}

std::expected<std::string, JsonError> as_string(const Json& value, std::string_view what) {
    if (!value.is_string()) return fail(what, "expected a string");
    return value.get<std::string>();
}

#define ZEPHLIN_JSON_READERS(NAME, TYPE)                                                                   \
    std::expected<TYPE, JsonError> read_##NAME(const Json& object, std::string_view key) {               \
        return read_member<TYPE>(object, key, as_##NAME);                                                \
    }                                                                                                      \
    std::expected<std::optional<TYPE>, JsonError> optional_##NAME(const Json& object, std::string_view key) { \
        return optional_member<TYPE>(object, key, as_##NAME);                                            \
    }
ZEPHLIN_JSON_READERS(u8, uint8_t)
ZEPHLIN_JSON_READERS(u16, uint16_t)
ZEPHLIN_JSON_READERS(u32, uint32_t)
ZEPHLIN_JSON_READERS(u64, uint64_t)
ZEPHLIN_JSON_READERS(i32, int32_t)
ZEPHLIN_JSON_READERS(i64, int64_t)
ZEPHLIN_JSON_READERS(f64, double)
ZEPHLIN_JSON_READERS(bool, bool)
ZEPHLIN_JSON_READERS(string, std::string)
#undef ZEPHLIN_JSON_READERS

std::string format_double(double value) {
    if (!std::isfinite(value)) return "null";
    // to_chars without a precision gives the shortest digits that read back
    // exactly; take them in scientific form and lay them out ourselves.
    char buf[64];
    auto res = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

    std::string out;
    if (sci.front() == '-') {
        out += '-';
        sci.remove_prefix(1);
    }
    auto e_pos = sci.find('e');
    std::string digits;
    for (char c : sci.substr(0, e_pos))
        if (c != '.') digits += c;
    int exponent = 0;
    std::string_view exp_text = sci.substr(e_pos + 1);
    if (exp_text.front() == '+') exp_text.remove_prefix(1);
    std::from_chars(exp_text.data(), exp_text.data() + exp_text.size(), exponent);

    const int length = static_cast<int>(digits.size());
    const int point = exponent + 1;  // digits before the decimal point
    if (point >= length && point <= 16) {
        out += digits;
        out.append(static_cast<std::size_t>(point - length), '0');
        out += ".0";
    } else if (point > 0 && point <= 16) {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    } else if (point > -5 && point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else {
        out += digits[0];
        if (length > 1) {
            out += '.';
            out += digits.substr(1);
        }
        out += 'e';
        out += std::to_string(point - 1);
    }
    return out;
}

void append_json_string(std::string& out, std::string_view text) {
    static constexpr char kHex[] = "0123456789abcdef";
    out += '"';
    std::size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x80) {
            // Text from outside (file names, pages) may hold invalid UTF-8:
            // write U+FFFD for it so the output always reads back.
            std::size_t n = utf8_sequence_length(text.substr(i));
            if (n == 0) {
                out += "\xEF\xBF\xBD";
                ++i;
            } else {
                out.append(text.substr(i, n));
                i += n;
            }
            continue;
        }
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\b': out += "\\b"; break;
            case '\f': out += "\\f"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            default:
                if (c < 0x20) {
                    out += "\\u00";
                    out += kHex[c >> 4];
                    out += kHex[c & 0xF];
                } else {
                    out += static_cast<char>(c);
                }
        }
        ++i;
    }
    out += '"';
}

void append_compact(std::string& out, const Json& value) {
    switch (value.type()) {
        case Json::value_t::object: {
            // nlohmann keeps members in a std::map<std::string>, whose order
            // is byte order (char_traits<char> compares as unsigned char).
            out += '{';
            bool first = true;
            for (const auto& [key, member] : value.items()) {
                if (!first) out += ',';
                first = false;
                append_json_string(out, key);
                out += ':';
                append_compact(out, member);
            }
            out += '}';
            break;
        }
        case Json::value_t::array: {
            out += '[';
            bool first = true;
            for (const auto& element : value) {
                if (!first) out += ',';
                first = false;
                append_compact(out, element);
            }
            out += ']';
            break;
        }
        case Json::value_t::string: append_json_string(out, value.get_ref<const std::string&>()); break;
        case Json::value_t::boolean: out += value.get<bool>() ? "true" : "false"; break;
        case Json::value_t::number_integer: out += std::to_string(value.get<int64_t>()); break;
        case Json::value_t::number_unsigned: out += std::to_string(value.get<uint64_t>()); break;
        case Json::value_t::number_float: out += format_double(value.get<double>()); break;
        case Json::value_t::null:
        case Json::value_t::binary:
        case Json::value_t::discarded: out += "null"; break;
    }
}

namespace {

void append_pretty(std::string& out, const Json& value, std::size_t indent) {
    auto newline = [&](std::size_t depth) {
        out += '\n';
        out.append(depth * 2, ' ');
    };
    if (value.is_object() && !value.empty()) {
        out += '{';
        bool first = true;
        for (const auto& [key, member] : value.items()) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            append_json_string(out, key);
            out += ": ";
            append_pretty(out, member, indent + 1);
        }
        newline(indent);
        out += '}';
    } else if (value.is_array() && !value.empty()) {
        out += '[';
        bool first = true;
        for (const auto& element : value) {
            if (!first) out += ',';
            first = false;
            newline(indent + 1);
            append_pretty(out, element, indent + 1);
        }
        newline(indent);
        out += ']';
    } else {
        append_compact(out, value);
    }
}

}  // namespace

std::string write_pretty(const Json& value) {
    std::string out;
    append_pretty(out, value, 0);
    return out;
}

std::string write_compact(const Json& value) {
    std::string out;
    append_compact(out, value);
    return out;
}

void RecordWriter::begin_member(std::string_view key) {
    out_ += out_.empty() ? '{' : ',';
    append_json_string(out_, key);
    out_ += ':';
}

RecordWriter& RecordWriter::add(std::string_view key, const Json& value) {
    begin_member(key);
    append_compact(out_, value);
    return *this;
}

RecordWriter& RecordWriter::add(std::string_view key, std::string_view value) {
    begin_member(key);
    append_json_string(out_, value);
    return *this;
}

RecordWriter& RecordWriter::add(std::string_view key, bool value) {
    begin_member(key);
    out_ += value ? "true" : "false";
    return *this;
}

RecordWriter& RecordWriter::add(std::string_view key, double value) {
    begin_member(key);
    out_ += format_double(value);
    return *this;
}

RecordWriter& RecordWriter::add_null(std::string_view key) {
    begin_member(key);
    out_ += "null";
    return *this;
}

RecordWriter& RecordWriter::add_raw(std::string_view key, std::string_view json) {
    begin_member(key);
    out_ += json;
    return *this;
}

}  // namespace zephlin
