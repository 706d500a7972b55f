#include "app/texts.h"

namespace zephlin {

const NativeTexts& native_texts() { return native_texts_for(ui_language()); }

const UiTexts& ui_texts() { return ui_texts_for(ui_language()); }

std::string_view text_in_column(std::string_view key, std::size_t column) {
    if (column >= kUiLanguageCount) return {};
    for (const TextRow& row : text_table()) {
        if (row.key == key) return row.texts[column];
    }
    return {};
}

std::string_view localized_text(std::string_view key) {
    return text_in_column(key, language_index(ui_texts().code));
}

std::string_view settings_title_text(std::string_view code) {
    const std::string_view text = text_in_column("settings", language_index(code));
    return text.empty() ? std::string_view("Settings") : text;
}

std::string fill_placeholder(std::string_view text, std::string_view placeholder, std::string_view value) {
    std::string out;
    if (placeholder.empty()) return std::string(text);
    out.reserve(text.size() + value.size());
    std::size_t pos = 0;
    for (auto hit = text.find(placeholder); hit != std::string_view::npos; hit = text.find(placeholder, pos)) {
        out.append(text, pos, hit - pos);
        out.append(value);
        pos = hit + placeholder.size();
    }
    out.append(text, pos);
    return out;
}

}  // namespace zephlin
