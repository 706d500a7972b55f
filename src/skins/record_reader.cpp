#include "skins/record_reader.h"

namespace zephlin {

RecordReader::RecordReader(const Json& object, std::string path) : object_(object), path_(std::move(path)) {
    if (!object_.is_object()) {
        std::string where = path_.empty() ? std::string("value") : path_.substr(0, path_.size() - 1);
        error_ = where + ": expected an object";
    }
}

void RecordReader::fail(std::string_view member, std::string_view problem) {
    if (!ok()) return;
    error_ = path_ + std::string(member) + ": " + std::string(problem);
}

const Json* RecordReader::raw(std::string_view key) const {
    if (!object_.is_object()) return nullptr;
    auto it = object_.find(key);
    return it == object_.end() ? nullptr : &*it;
}

const Json* RecordReader::member(std::string_view key, std::string_view kind, bool (Json::*is)() const noexcept) {
    if (!ok()) return nullptr;
    const Json* v = raw(key);
    if (!v) {
        fail(key, "missing");
        return nullptr;
    }
    if (!(v->*is)()) {
        fail(key, "expected " + std::string(kind));
        return nullptr;
    }
    return v;
}

void RecordReader::text(std::string_view key, std::string& out) {
    if (const Json* v = member(key, "a string", &Json::is_string)) out = v->get<std::string>();
}

void RecordReader::number(std::string_view key, double& out) {
    if (const Json* v = member(key, "a number", &Json::is_number)) out = v->get<double>();
}

void RecordReader::boolean(std::string_view key, bool& out) {
    if (const Json* v = member(key, "a boolean", &Json::is_boolean)) out = v->get<bool>();
}

void RecordReader::u32(std::string_view key, uint32_t& out) {
    if (!ok()) return;
    const Json* v = raw(key);
    if (!v) return fail(key, "missing");
    auto value = as_u32(*v, key);
    if (!value) error_ = path_ + value.error().message;
    else out = *value;
}

void RecordReader::texts(std::string_view key, std::vector<std::string>& out) {
    array(key, [&](const Json& element, const std::string& where) {
        if (!element.is_string()) return fail(where, "expected a string");
        out.push_back(element.get<std::string>());
    });
}

void RecordReader::optional_text(std::string_view key, std::optional<std::string>& out) {
    if (!ok()) return;
    const Json* v = raw(key);
    if (!v || v->is_null()) return out.reset();
    if (!v->is_string()) return fail(key, "expected a string or null");
    out = v->get<std::string>();
}

void RecordReader::name_of(std::string_view key, const std::vector<std::string_view>& names, size_t& index) {
    const Json* v = member(key, "a string", &Json::is_string);
    if (!v) return;
    const auto& given = v->get_ref<const std::string&>();
    for (size_t i = 0; i < names.size(); ++i)
        if (names[i] == given) {
            index = i;
            return;
        }
    std::string expected = "expected one of";
    for (size_t i = 0; i < names.size(); ++i) expected += (i ? ", " : " ") + std::string(names[i]);
    fail(key, expected);
}

}  // namespace zephlin
