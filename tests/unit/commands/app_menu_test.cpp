// The app menu's rule tables: each settings and live state gives its items, labels, ids,
// check marks and disabled states.

#include "commands/app_menu.h"

#include <gtest/gtest.h>

#include "app/settings.h"
#include "support/skin_signer.h"
#include "support/ui_language_state.h"

namespace zephlin {
namespace {

using platform::MenuItem;
using Kind = MenuItem::Kind;

// One line per item: "kind id label [x] (off)", children indented.
std::string describe(const platform::Menu& menu, const std::string& indent = "") {
    std::string out;
    for (const MenuItem& item : menu) {
        out += indent;
        switch (item.kind) {
            case Kind::Separator: out += "---\n"; continue;
            case Kind::Submenu: out += "> " + item.text + "\n" + describe(item.children, indent + "  "); continue;
            case Kind::Check: out += std::string(item.checked ? "[x] " : "[ ] "); break;
            case Kind::Action: out += "    "; break;
        }
        out += item.id + " " + item.text + (item.enabled ? "" : " (disabled)") + "\n";
    }
    return out;
}

class AppMenu : public testing::UiLanguageState {};

TEST_F(AppMenu, DefaultMenuInEnglish) {
    set_ui_language("en");
    EXPECT_EQ(describe(build_app_menu(Settings{}, MenuLiveState{})),
              "    action:settings Settings\xE2\x80\xA6\n"
              "    action:workshop \xE6\x89\x93\xE5\xBC\x80\xE5\x88\x9B\xE6\x84\x8F\xE5\xB7\xA5\xE5\x9D\x8A\n"
              "---\n"
              "> Switch cat\n"
              "  [ ] preset:0 Soot (black)\n"
              "  [ ] preset:1 Marmalade (orange)\n"
              "  [ ] preset:3 Calico\n"
              "  [x] preset:4 Blue\n"
              "  [ ] preset:5 Tabby\n"
              "  [ ] preset:6 Golden\n"
              "[ ] toggle:clickThrough Click-through (off)\n"
              "[ ] toggle:manualPause Pause input monitoring and hide (anti-cheat)\n"
              "    action:hideCat Hide cat\n"
              "[x] toggle:hideSeek Hide and seek\n"
              "---\n"
              "    action:quit Quit Zephlin\n");
}

TEST_F(AppMenu, LabelsFollowTheUiLanguage) {
    set_ui_language("ja");
    platform::Menu ja = build_app_menu(Settings{}, MenuLiveState{});
    set_ui_language("es");
    platform::Menu es = build_app_menu(Settings{}, MenuLiveState{});
    for (size_t i : {0u, 3u, 4u, 5u, 6u, 7u, 9u}) EXPECT_NE(ja[i].text, es[i].text) << i;
    EXPECT_EQ(ja[1].text, es[1].text);  // the workshop item reads the same in every language
    EXPECT_TRUE(es[0].text.ends_with("\xE2\x80\xA6"));
    EXPECT_EQ(describe(es), describe(build_app_menu(Settings{}, MenuLiveState{})));
}

TEST_F(AppMenu, ClickThroughLabelAndCheckMarkMoveTogether) {
    set_ui_language("en");
    Settings s;
    s.clickThrough = true;
    const platform::Menu menu = build_app_menu(s, {});
    const MenuItem& item = menu.at(4);
    EXPECT_EQ(item.text, "Click-through (on)");
    EXPECT_TRUE(item.checked);
}

TEST_F(AppMenu, HideResumeAndCallBackRules) {
    set_ui_language("en");
    struct Case {
        const char* name;
        MenuLiveState live;
        bool hide_seek_setting;
        std::string item7;  // "id label" with " (disabled)"
        std::string item8;
        bool pause_checked;
    };
    const Case cases[] = {
        {"shown", {}, true, "action:hideCat Hide cat", "[x] toggle:hideSeek", false},
        {"hidden by the user", {.cat_hidden = true, .hidden_by_user = true}, false,
         "action:resumeCat Resume monitoring and show cat", "[ ] toggle:hideSeek", false},
        {"manual pause while away hiding",
         {.manual_pause = true, .hiding_away = true, .cat_hidden = true}, true,
         "action:resumeCat Resume monitoring and show cat", "[x] toggle:hideSeek", true},
        {"away hiding, no pause", {.hiding_away = true}, true,
         "action:resumeCat Resume monitoring and show cat", "action:callCat Call the cat back", false},
        {"full screen only", {.cat_hidden = true, .hidden_reason_key = "fullscreenHidden"}, true,
         "action:resumeCat The cat is hidden while an app is in full screen. (disabled)", "[x] toggle:hideSeek", false},
        {"OBS only", {.cat_hidden = true, .hidden_reason_key = "obsHidden"}, true,
         "action:resumeCat OBS-only mode hides the desktop cat. (disabled)", "[x] toggle:hideSeek", false},
        {"game escort while away hiding",
         {.game_pause = true, .hiding_away = true, .cat_hidden = true, .hidden_reason_key = "autoPauseActive"}, true,
         "action:resumeCat Game escort is active. Monitoring resumes after the game exits. (disabled)",
         "[x] toggle:hideSeek", false},
    };
    for (const auto& c : cases) {
        Settings s;
        s.hideSeek = c.hide_seek_setting;
        platform::Menu menu = build_app_menu(s, c.live);
        ASSERT_EQ(menu.size(), 10u) << c.name;
        std::string item7 = menu[6].id + " " + menu[6].text + (menu[6].enabled ? "" : " (disabled)");
        EXPECT_EQ(item7, c.item7) << c.name;
        std::string item8 = menu[7].kind == Kind::Check
                                ? std::string(menu[7].checked ? "[x] " : "[ ] ") + menu[7].id
                                : menu[7].id + " " + menu[7].text;
        EXPECT_EQ(item8, c.item8) << c.name;
        EXPECT_EQ(menu[5].checked, c.pause_checked) << c.name;
    }
}

TEST_F(AppMenu, CustomSkinsJoinTheSwitchCatSubmenu) {
    set_ui_language("en");
    testing::SkinSigner signer;
    SkinEnvelope good = signer.envelope(testing::skin_json("sk_good"));
    SkinEnvelope bad = good;
    bad.payload = signer.envelope(testing::skin_json("sk_bad")).payload;  // signature of another skin

    struct Case {
        const char* name;
        std::vector<SkinEnvelope> stored;
        std::optional<std::string> active;
        std::string submenu;
    };
    const std::string presets_none =
        "  [ ] preset:0 Soot (black)\n  [ ] preset:1 Marmalade (orange)\n  [ ] preset:3 Calico\n"
        "  [ ] preset:4 Blue\n  [ ] preset:5 Tabby\n  [ ] preset:6 Golden\n";
    const Case cases[] = {
        {"only unverifiable skins", {bad}, std::nullopt, ""},
        {"verified skin worn", {bad, good}, "sk_good", presets_none + "  ---\n  [x] skin:sk_good \xE2\x98\x85 Test\n"},
        {"worn id unknown", {good}, "sk_gone", presets_none + "  ---\n  [ ] skin:sk_good \xE2\x98\x85 Test\n"},
    };
    for (const auto& c : cases) {
        Settings s;
        s.customSkins = c.stored;
        s.activeSkin = c.active;
        platform::Menu menu = build_app_menu(s, {});
        std::string submenu = describe(menu[3].children, "  ");
        if (c.submenu.empty()) {
            EXPECT_EQ(menu[3].children.size(), 6u) << c.name;
            EXPECT_EQ(submenu.find("---"), std::string::npos) << c.name;
        } else {
            EXPECT_EQ(submenu, c.submenu) << c.name;
        }
    }
}

}  // namespace
}  // namespace zephlin
