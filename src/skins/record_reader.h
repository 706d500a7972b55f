#pragma once
// Reads one JSON object into a record, member by member, stopping at the
// first fault. Faults name the member by its path ("colors/keyAlpha: missing").
// Members the record does not ask for are skipped.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"

namespace zephlin {

class RecordReader {
public:
    // `path` is the object's own path with a trailing "/" ("" at the top).
    RecordReader(const Json& object, std::string path);

    bool ok() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    const std::string& path() const { return path_; }
    void fail(std::string_view member, std::string_view problem);
    // Takes over the fault of a reader of a nested value.
    void adopt(const RecordReader& inner) {
        if (ok() && !inner.ok()) error_ = inner.error();
    }
    // A reader for a nested value at `member` of this one.
    RecordReader nested(const Json& value, std::string_view member) const {
        return RecordReader(value, path_ + std::string(member) + "/");
    }

    void text(std::string_view key, std::string& out);
    void number(std::string_view key, double& out);
    void boolean(std::string_view key, bool& out);
    void u32(std::string_view key, uint32_t& out);
    void texts(std::string_view key, std::vector<std::string>& out);
    // Absent or null: none.
    void optional_text(std::string_view key, std::optional<std::string>& out);
    // One of `names`, case included.
    void name_of(std::string_view key, const std::vector<std::string_view>& names, size_t& index);

    // The member as a nested object, read by `fn(RecordReader&)`.
    template <class Fn>
    void object(std::string_view key, Fn fn) {
        const Json* v = member(key, "an object", &Json::is_object);
        if (!v) return;
        RecordReader inner = nested(*v, key);
        fn(inner);
        adopt(inner);
    }
    // The member as an array; `fn(element, element_path)` answers false to stop
    // (after calling fail()).
    template <class Fn>
    void array(std::string_view key, Fn fn) {
        const Json* v = member(key, "an array", &Json::is_array);
        if (!v) return;
        for (size_t i = 0; i < v->size() && ok(); ++i) fn((*v)[i], std::string(key) + "/" + std::to_string(i));
    }
    // Absent or null: `present` false; otherwise as object().
    template <class Fn>
    void optional_object(std::string_view key, bool& present, Fn fn) {
        present = false;
        if (!ok()) return;
        auto it = object_.find(key);
        if (it == object_.end() || it->is_null()) return;
        present = true;
        object(key, fn);
    }
    const Json* raw(std::string_view key) const;

private:
    const Json* member(std::string_view key, std::string_view kind, bool (Json::*is)() const noexcept);

    const Json& object_;
    std::string path_;
    std::string error_;
};

}  // namespace zephlin
