#pragma once
// Native menus (tray menu, popup menus) as a plain tree; activations report the item id.

#include <string>
#include <vector>

namespace zephlin::platform {

struct MenuItem {
    enum class Kind { Action, Check, Separator, Submenu };
    Kind kind = Kind::Action;
    std::string id;
    std::string text;
    bool enabled = true;
    bool checked = false;
    std::vector<MenuItem> children;  // Submenu only

    static MenuItem action(std::string id, std::string text, bool enabled = true) {
        return {Kind::Action, std::move(id), std::move(text), enabled, false, {}};
    }
    static MenuItem check(std::string id, std::string text, bool checked, bool enabled = true) {
        return {Kind::Check, std::move(id), std::move(text), enabled, checked, {}};
    }
    static MenuItem separator() { return {Kind::Separator, {}, {}, true, false, {}}; }
    static MenuItem submenu(std::string text, std::vector<MenuItem> children, bool enabled = true) {
        return {Kind::Submenu, {}, std::move(text), enabled, false, std::move(children)};
    }
};

using Menu = std::vector<MenuItem>;

}  // namespace zephlin::platform
