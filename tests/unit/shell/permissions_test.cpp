#include "shell/glob.h"
#include "shell/permissions.h"
#include "shell/semver.h"

#include <gtest/gtest.h>

namespace zephlin::shell {
namespace {

TEST(Glob, Patterns) {
    struct Case { const char* pattern; const char* text; bool match; };
    for (const Case& c : std::vector<Case>{{"*", "", true}, {"*", "main", true}, {"main", "main", true},
                                           {"main", "mai", false}, {"hide-*", "hide-folder", true},
                                           {"hide-*", "hid", false}, {"?ain", "main", true}, {"*a*n", "main", true},
                                           {"m*n*", "main", true}, {"m*x", "main", false}}) {
        EXPECT_EQ(GlobPattern(c.pattern).matches(c.text), c.match) << c.pattern << " " << c.text;
    }
}

TEST(SemVerParse, AcceptsAndRefuses) {
    auto v = SemVer::parse("1.2.3-beta.1+build.5");
    ASSERT_TRUE(v);
    EXPECT_EQ(v->major, 1u);
    EXPECT_EQ(v->pre_release, "beta.1");
    EXPECT_EQ(v->build, "build.5");
    EXPECT_EQ(v->to_string(), "1.2.3-beta.1+build.5");
    for (const char* bad : {"1.2", "1.2.x", "01.2.3", "1.2.3-", "1.2.3+a..b", "", "1.2.3-01", "1.2.3-rc.007", "1.2.3.4",
                            "1.2.3-a_b"}) {
        EXPECT_FALSE(SemVer::parse(bad)) << bad;
    }
    for (const char* good : {"0.1.26", "1.2.3-0", "1.2.3-0a.10", "1.2.3+007", "1.2.3-rc-1+x-y"}) {
        EXPECT_TRUE(SemVer::parse(good)) << good;
    }
}

TEST(PermissionTable, WhoMayCallWhat) {
    PermissionTable table = build_permission_table();
    add_workshop_grant(table);
    struct Case { const char* command; const char* label; bool allowed; };
    for (const Case& c : std::vector<Case>{
             {"settings_get", "main", false},       {"settings_get", "settings", true},
             {"show_menu", "settings", false},      {"show_menu", "hide-prints", true},
             {"set_handover_stage", "stats", false}, {"set_handover_stage", "main", true},
             {"list_workshop_skins", "main", true}, {"list_workshop_skins", "anything", true},
             {"mystery_box_open", "invite", false}, {"mystery_box_open", "name", false},
             {"mystery_box_open", "main", true},    {"mystery_box_open", "settings", true},
             {"exit_animation_done", "main", true}, {"wallet_get_state", "settings", false},
             {"mystery_box_open_tier", "main", false}, {"set_cat_name", "name", true},
             {"set_cat_name", "main", false},       {"renderer_redy", "main", false}}) {
        EXPECT_EQ(table.allows(c.command, c.label, true), c.allowed) << c.command << " from " << c.label;
    }
    EXPECT_FALSE(table.allows("renderer_ready", "main", false)) << "foreign pages are never admitted";
    // A command two sets grant keeps one grant per set; the workshop grant replaces what was there.
    EXPECT_EQ(table.grants("handover_audio_read")->size(), 2u);
    EXPECT_EQ(table.grants("apply_workshop_skin")->size(), 1u);
}

TEST(PermissionTable, ManifestDeclaresAllowAndDenyPerGrantedCommand) {
    CommandManifest manifest = build_command_manifest();
    EXPECT_EQ(manifest.entries.size(), 32u);  // the distinct commands of the five sets
    auto it = std::find_if(manifest.entries.begin(), manifest.entries.end(),
                           [](const auto& e) { return e.command == "cat_fish_contact"; });
    ASSERT_NE(it, manifest.entries.end());
    EXPECT_EQ(it->allow, "allow-cat-fish-contact");
    EXPECT_EQ(it->deny, "deny-cat-fish-contact");
}

}  // namespace
}  // namespace zephlin::shell
