#pragma once
// Strict JSON reading and the two writers every file and payload goes through.
//
// Reading refuses what a lenient parser would quietly accept: a byte-order
// mark, a NUL byte anywhere, comments, trailing commas, content after the value, invalid UTF-8,
// nesting deeper than kMaxJsonDepth, and a known member given twice. Typed
// field readers then check number kinds exactly (5.0 is not an integer, -1 is
// not unsigned) and name the member in every error.
//
// Writing: `RecordWriter` keeps members in the order they are added (records
// are written in declaration order); `write_compact` writes objects with their
// members in ascending byte order (map-like data). Both are compact and write
// floating numbers with `format_double`.

#include <concepts>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace zephlin {

using Json = nlohmann::json;

struct JsonError {
    std::string message;  // names the member at fault: "scale: expected a number"
};

// Containers may nest this deep (the top-level value counts as depth 1).
inline constexpr int kMaxJsonDepth = 128;

// Tells the reader which members a record knows. Called only when a member
// repeats inside one object: `object_pointer` is that object's JSON pointer
// ("" for the top level, "/skin" or "/items/0" below it). A known member given
// twice is an error; an unknown one may repeat (the last one is kept).
using KnownMembers = std::function<bool(std::string_view object_pointer, std::string_view key)>;

// The usual case: `keys` are the members of the top-level record.
KnownMembers top_level_members(std::vector<std::string> keys);

// Parses one JSON text strictly. With `known` null, every repeated member is
// an error.
std::expected<Json, JsonError> parse_strict(std::string_view text, const KnownMembers* known = nullptr);

// Typed field readers over an object. A missing member is an error for
// read_*; optional_* answer nullopt when the member is absent or null.
std::expected<uint8_t, JsonError> read_u8(const Json& object, std::string_view key);
std::expected<uint16_t, JsonError> read_u16(const Json& object, std::string_view key);
std::expected<uint32_t, JsonError> read_u32(const Json& object, std::string_view key);
std::expected<uint64_t, JsonError> read_u64(const Json& object, std::string_view key);
std::expected<int32_t, JsonError> read_i32(const Json& object, std::string_view key);
std::expected<int64_t, JsonError> read_i64(const Json& object, std::string_view key);
std::expected<double, JsonError> read_f64(const Json& object, std::string_view key);
std::expected<bool, JsonError> read_bool(const Json& object, std::string_view key);
std::expected<std::string, JsonError> read_string(const Json& object, std::string_view key);

std::expected<std::optional<uint8_t>, JsonError> optional_u8(const Json& object, std::string_view key);
std::expected<std::optional<uint16_t>, JsonError> optional_u16(const Json& object, std::string_view key);
std::expected<std::optional<uint32_t>, JsonError> optional_u32(const Json& object, std::string_view key);
std::expected<std::optional<uint64_t>, JsonError> optional_u64(const Json& object, std::string_view key);
std::expected<std::optional<int32_t>, JsonError> optional_i32(const Json& object, std::string_view key);
std::expected<std::optional<int64_t>, JsonError> optional_i64(const Json& object, std::string_view key);
std::expected<std::optional<double>, JsonError> optional_f64(const Json& object, std::string_view key);
std::expected<std::optional<bool>, JsonError> optional_bool(const Json& object, std::string_view key);
std::expected<std::optional<std::string>, JsonError> optional_string(const Json& object, std::string_view key);

// The same checks on a value that is not a member (array elements, a command's
// whole argument). `what` names the value in the error ("items/3").
std::expected<uint8_t, JsonError> as_u8(const Json& value, std::string_view what);
std::expected<uint16_t, JsonError> as_u16(const Json& value, std::string_view what);
std::expected<uint32_t, JsonError> as_u32(const Json& value, std::string_view what);
std::expected<uint64_t, JsonError> as_u64(const Json& value, std::string_view what);
std::expected<int32_t, JsonError> as_i32(const Json& value, std::string_view what);
std::expected<int64_t, JsonError> as_i64(const Json& value, std::string_view what);
std::expected<double, JsonError> as_f64(const Json& value, std::string_view what);
std::expected<bool, JsonError> as_bool(const Json& value, std::string_view what);
std::expected<std::string, JsonError> as_string(const Json& value, std::string_view what);

// Shortest text that reads back as the same double, with ".0" for integral
// values: 1 -> "1.0", 0.1 -> "0.1", 1e21 -> "1e21", 1e-7 -> "1e-7".
// Plain notation for decimal exponents from -5 to 15, else exponent form.
// NaN and infinities have no JSON form and are written as "null".
std::string format_double(double value);

// Appends `text` as a JSON string literal (quotes and escapes included).
void append_json_string(std::string& out, std::string_view text);

// Appends `value` in compact form, object members in ascending byte order.
void append_compact(std::string& out, const Json& value);
std::string write_compact(const Json& value);

// Two-space indented form (objects sorted like write_compact, ": " between
// key and value, "{}" and "[]" when empty), for texts people read.
std::string write_pretty(const Json& value);

// Builds one JSON object with its members in call order.
//   RecordWriter w; w.add("scale", 1.0).add("name", name); std::string s = w.finish();
class RecordWriter {
public:
    RecordWriter& add(std::string_view key, const Json& value);
    RecordWriter& add(std::string_view key, std::string_view value);
    RecordWriter& add(std::string_view key, const std::string& value) { return add(key, std::string_view(value)); }
    RecordWriter& add(std::string_view key, const char* value) { return add(key, std::string_view(value)); }
    RecordWriter& add(std::string_view key, bool value);
    RecordWriter& add(std::string_view key, double value);
    RecordWriter& add(std::string_view key, float value) { return add(key, static_cast<double>(value)); }
    template <std::integral T>
        requires(!std::same_as<T, bool>)
    RecordWriter& add(std::string_view key, T value) {
        begin_member(key);
        out_ += std::to_string(value);
        return *this;
    }
    // An absent optional is written as null.
    template <class T>
    RecordWriter& add(std::string_view key, const std::optional<T>& value) {
        if (!value) return add_null(key);
        return add(key, *value);
    }
    RecordWriter& add_null(std::string_view key);
    // `json` must already be valid compact JSON (a nested record's finish()).
    RecordWriter& add_raw(std::string_view key, std::string_view json);

    // The finished object text. The writer may be reused after clear().
    std::string finish() const { return out_.empty() ? std::string("{}") : out_ + "}"; }
    void clear() { out_.clear(); }

private:
    void begin_member(std::string_view key);
    std::string out_;
};

}  // namespace zephlin
