#include "commands/dispatcher.h"

#include <chrono>
#include <future>
#include <set>
#include <thread>

#include "../shell/shell_fixture.h"

namespace zephlin::commands {
namespace {

using shell::testing::Answer;
using shell::testing::rejected;
using shell::testing::resolved;
using shell::testing::ShellFixture;

const std::vector<std::string> kLabels{"main", "settings", "stats", "name", "invite", "hide-folder", "hide-prints"};
const std::set<std::string> kDesk{"main", "stats", "hide-prints", "hide-folder"};
const std::set<std::string> kSettings{"settings"};
const std::set<std::string> kInviteSettings{"invite", "settings"};
const std::set<std::string> kDeskSettings{"main", "stats", "hide-prints", "hide-folder", "settings"};
const std::set<std::string> kNameSettings{"name", "settings"};
const std::set<std::string> kMain{"main"};
const std::set<std::string> kEvery{"main", "settings", "stats", "name", "invite", "hide-folder", "hide-prints"};
const std::set<std::string> kNone{};

const Answer kForbidden = rejected("forbidden");
const Answer kSettingsOnly = rejected("此操作仅在设置窗口可用");
const Answer kInviteOnly = rejected("Invite or settings window only");
const Answer kNull = resolved(nullptr);
const Answer kRejectNull = rejected(nullptr);
const Answer kFalse = resolved(false);

struct Row {
    std::string command;
    std::set<std::string> granted;  // windows the capability sets (and the workshop grant) admit
    std::set<std::string> served;   // windows the command serves
    Answer refused;                 // what another granted window gets
    Json args;                      // a valid call
    std::optional<Answer> while_shutting_down = std::nullopt;
};

const Json kEnvelope{{"format", "zephlin-skin-v1"}, {"payload", "p"}, {"signature", "s"}};

// The command surface as the pages see it.
const std::vector<Row>& rows() {
    static const std::vector<Row> table{
        {"import_workshop_skin", kEvery, kSettings, kSettingsOnly, {{"jsonText", "{}"}}},
        {"list_workshop_skins", kEvery, kSettings, kSettingsOnly, Json::object()},
        {"get_active_workshop_state", kEvery, {"main", "hide-folder", "settings"}, kSettingsOnly, Json::object()},
        {"apply_workshop_skin", kEvery, kSettings, kSettingsOnly, Json::object()},
        {"delete_workshop_skin", kEvery, kSettings, kSettingsOnly, {{"id", "a"}}},
        {"clear_workshop_skin", kEvery, kSettings, kSettingsOnly, Json::object()},
        {"import_workshop_keyboard", kEvery, kSettings, kSettingsOnly, {{"jsonText", "{}"}}},
        {"clear_workshop_keyboard", kEvery, kSettings, kSettingsOnly, Json::object()},
        {"open_workshop_url", kEvery, kSettings, kSettingsOnly, Json::object()},
        {"cat_fish_contact", kDesk, kMain, kFalse,
         {{"event", "tap"}, {"pid", 7}, {"peckSeq", 9}, {"at", {{"x", -3}, {"y", 4}}}}, kFalse},
        {"set_tray_icon", kDesk, kEvery, kNull, {{"dataUrl", "data:,"}}},
        {"hide_seek_ready", kDesk, {"hide-folder", "hide-prints"}, kNull, Json::object()},
        {"hide_seek_press", kDesk, {"hide-folder"}, kNull, {{"down", true}}},
        {"show_menu", kDesk, kEvery, kNull, Json::object()},
        {"renderer_ready", kDesk, kEvery, kNull, Json::object()},
        {"install_skin", kDesk, kEvery, kNull, {{"envelope", kEnvelope}}},
        {"open_shop", kDesk, kEvery, kNull, Json::object()},
        {"exit_animation_done", kDesk, kEvery, kNull, Json::object()},
        {"get_referral_info", kInviteSettings, kInviteSettings, kInviteOnly, Json::object()},
        {"refresh_referral_merit", kInviteSettings, kInviteSettings, kInviteOnly, Json::object()},
        {"set_merit_glow_enabled", kInviteSettings, kInviteSettings, kInviteOnly, {{"enabled", true}}},
        {"set_referral_nudge_off", kInviteSettings, kInviteSettings, kInviteOnly, {{"enabled", false}}},
        {"open_referral_settings", kDesk, kMain, kNull, Json::object()},
        {"open_referral_showcase", kInviteSettings, kInviteSettings, kInviteOnly, Json::object()},
        {"record_referral_pet", kDesk, kMain, kNull, Json::object()},
        {"my_stats", kDesk, {"stats"}, kRejectNull, Json::object()},
        {"set_leaderboard", kDesk, {"stats"}, kRejectNull, {{"join", true}}},
        {"open_leaderboard", kDesk, {"stats"}, kNull, Json::object()},
        {"open_cat_name", kDesk, {"stats"}, kNull, Json::object()},
        {"cat_name_config", {"name"}, {"name"}, kRejectNull, Json::object()},
        {"set_cat_name", kNameSettings, kNameSettings, kForbidden, {{"name", "Momo"}}},
        {"settings_get", kSettings, kSettings, kForbidden, Json::object()},
        {"settings_fish_connected", kSettings, kSettings, kForbidden, Json::object()},
        {"settings_action", kSettings, kSettings, kForbidden, {{"id", "action:quit"}}, kForbidden},
        {"settings_set", kSettings, kSettings, kForbidden, {{"key", "size"}, {"value", "small"}}, kForbidden},
        {"open_news_settings", kDesk, kMain, kNull, Json::object()},
        {"set_handover_stage", kMain, kMain, rejected("Handover stage is main-window only"), {{"active", false}}},
        {"handover_audio_read", kDeskSettings, {"main", "settings"}, kForbidden, Json::object()},
        {"mystery_box_state", kDeskSettings, {"main", "settings"}, kForbidden, Json::object()},
        {"mystery_box_open", kDeskSettings, {"main", "settings"}, kForbidden, Json::object(), kForbidden},
        {"mystery_box_toggle_equip", kDeskSettings, {"main", "settings"}, kForbidden, {{"itemId", "x"}}, kForbidden},
        {"wallet_get_state", kNone, {"main", "settings"}, kForbidden, Json::object()},
        {"mystery_box_open_tier", kNone, {"main", "settings"}, kForbidden, {{"tier", "gold"}}, kForbidden},
    };
    return table;
}

// The program's shell on the fake platform with the real permission table and a dispatcher
// whose handlers answer {"ran": name} and record what they were given.
struct DispatchFixture {
    std::atomic<bool> shutting_down{false};
    Dispatcher dispatcher{shutting_down};
    std::mutex mutex;
    std::vector<CommandCall> calls;
    ShellFixture shell;

    explicit DispatchFixture(bool register_all = true) : shell(hooks(dispatcher)) {
        if (!register_all) return;
        for (const CommandSpec& spec : command_table()) {
            dispatcher.register_handler(spec.name, [this](const CommandCall& call) -> commands::Answer {
                std::lock_guard lock(mutex);
                calls.push_back(call);
                return AnswerValue(Json{{"ran", call.name}});
            });
        }
    }

    static shell::ShellHooks hooks(Dispatcher& d) {
        shell::ShellHooks h;
        h.invoke = d.hook();
        return h;
    }

    // Calls and waits for the answer (the asynchronous commands answer from a worker).
    std::optional<Answer> call(const std::string& label, const std::string& name, const Json& args) {
        auto answer = shell.call(label, name, args);
        uint64_t id = shell.next_id;
        for (int i = 0; !answer && i < 2000; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            shell.fake->run_pending();
            answer = shell.answer_for(label, id);
        }
        return answer;
    }

    size_t call_count() {
        std::lock_guard lock(mutex);
        return calls.size();
    }
};

TEST(Dispatcher, TableHoldsTheFortyThreeCommandsInOrder) {
    ASSERT_EQ(command_table().size(), 43u);
    ASSERT_EQ(rows().size(), 43u);
    for (size_t i = 0; i < rows().size(); ++i) EXPECT_EQ(command_table()[i].name, rows()[i].command);
}

TEST(Dispatcher, EveryWindowAndCommandGetsItsOutcome) {
    DispatchFixture f;
    for (const Row& row : rows()) {
        for (const std::string& label : kLabels) {
            Answer expected = !row.granted.contains(label)  ? rejected("Command " + row.command + " not allowed by ACL")
                              : !row.served.contains(label) ? row.refused
                                                            : resolved(Json{{"ran", row.command}});
            size_t before = f.call_count();
            EXPECT_EQ(f.call(label, row.command, row.args), expected) << row.command << " from " << label;
            bool ran = row.granted.contains(label) && row.served.contains(label);
            EXPECT_EQ(f.call_count(), before + (ran ? 1 : 0)) << row.command << " from " << label;
        }
    }
    // A name no command bears is refused by the table, from every window.
    for (const std::string& label : kLabels) {
        EXPECT_EQ(f.call(label, "settings_gett", Json::object()), rejected("Command settings_gett not allowed by ACL"));
    }
}

TEST(Dispatcher, ShutdownGuardRefusesOnlyItsCommands) {
    DispatchFixture f;
    f.shutting_down = true;
    for (const Row& row : rows()) {
        for (const std::string& label : kLabels) {
            if (!row.granted.contains(label) || !row.served.contains(label)) continue;
            Answer expected = row.while_shutting_down.value_or(resolved(Json{{"ran", row.command}}));
            EXPECT_EQ(f.call(label, row.command, row.args), expected) << row.command << " from " << label;
        }
    }
}

TEST(Dispatcher, ArgumentsAreCheckedBeforeTheWindowGuards) {
    DispatchFixture f;
    f.shutting_down = true;
    struct Case {
        std::string label, command;
        Json args;
        std::string error;
    };
    const std::vector<Case> cases{
        {"main", "set_tray_icon", Json::object(), "command set_tray_icon missing required key dataUrl"},
        {"main", "set_tray_icon", Json::array(), "command set_tray_icon missing required key dataUrl"},
        {"main", "hide_seek_press", {{"down", "yes"}},
         "invalid args `down` for command `hide_seek_press`: invalid type: string \"yes\", expected a boolean"},
        {"main", "set_leaderboard", {{"join", nullptr}},
         "invalid args `join` for command `set_leaderboard`: invalid type: null, expected a boolean"},
        {"stats", "cat_fish_contact", {{"event", "poke"}, {"pid", 1}, {"peckSeq", 1}, {"at", {1, 2}}},
         "invalid args `event` for command `cat_fish_contact`: unknown variant `poke`, expected `tap` or `swat`"},
        {"main", "cat_fish_contact", {{"event", "tap"}, {"pid", -1}, {"peckSeq", 1}, {"at", {1, 2}}},
         "invalid args `pid` for command `cat_fish_contact`: invalid value: integer `-1`, expected u32"},
        {"main", "cat_fish_contact", {{"event", "tap"}, {"pid", 4294967296ull}, {"peckSeq", 1}, {"at", {1, 2}}},
         "invalid args `pid` for command `cat_fish_contact`: invalid value: integer `4294967296`, expected u32"},
        {"main", "cat_fish_contact", {{"event", "tap"}, {"pid", 5.0}, {"peckSeq", 1}, {"at", {1, 2}}},
         "invalid args `pid` for command `cat_fish_contact`: invalid type: floating point `5.0`, expected u32"},
        {"main", "cat_fish_contact", {{"event", "tap"}, {"pid", 1}, {"peckSeq", 1}, {"at", {{"x", 1}}}},
         "invalid args `at` for command `cat_fish_contact`: missing field `y`"},
        {"main", "cat_fish_contact", {{"event", "tap"}, {"pid", 1}, {"peckSeq", 1}, {"at", {1, 2147483648ll}}},
         "invalid args `at` for command `cat_fish_contact`: invalid value: integer `2147483648`, expected i32"},
        {"stats", "install_skin", {{"envelope", {{"format", "f"}, {"payload", "p"}}}},
         "invalid args `envelope` for command `install_skin`: missing field `signature`"},
        {"settings", "settings_set", {{"value", 1}}, "command settings_set missing required key key"},
        {"main", "set_handover_stage", {{"prepare", true}}, "command set_handover_stage missing required key active"},
        {"main", "set_handover_stage", {{"active", true}, {"expected", {0.1, 0.2, 1.3, "up"}}},
         "invalid args `expected` for command `set_handover_stage`: unknown variant `up`, expected `left` or `right`"},
        {"main", "import_workshop_skin", {{"jsonText", 3}},
         "invalid args `jsonText` for command `import_workshop_skin`: invalid type: integer `3`, expected a string"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(f.call(c.label, c.command, c.args), rejected(c.error)) << c.command << " " << c.args;
    }
    EXPECT_EQ(f.call_count(), 0u);
}

TEST(Dispatcher, HandlersGetNormalisedArguments) {
    DispatchFixture f;
    f.call("main", "cat_fish_contact", {{"event", "swat"}, {"pid", 4294967295u}, {"peckSeq", 18446744073709551615ull},
                                        {"at", {-5, 6}}, {"extra", "ignored"}});
    f.call("settings", "apply_workshop_skin", {{"id", nullptr}});
    f.call("settings", "set_cat_name", {{"name", "Momo"}});
    f.call("main", "set_handover_stage",
           {{"active", true}, {"expected", {0.25, 1, 2.25, {{"right", nullptr}}}}});
    ASSERT_EQ(f.calls.size(), 4u);
    EXPECT_EQ(f.calls[0].args, (Json{{"event", "swat"}, {"pid", 4294967295u}, {"peckSeq", 18446744073709551615ull},
                                     {"at", {{"x", -5}, {"y", 6}}}}));
    EXPECT_EQ(f.calls[0].window_label, "main");
    EXPECT_EQ(f.calls[1].args, (Json{{"id", nullptr}}));
    EXPECT_EQ(f.calls[2].args, (Json{{"name", "Momo"}, {"autostart", nullptr}}));
    EXPECT_EQ(f.calls[3].args, (Json{{"active", true}, {"prepare", nullptr},
                                     {"expected", {{"padLeftRatio", 0.25}, {"padRightRatio", 1.0}, {"widthRatio", 2.25},
                                                   {"entrySide", "right"}}}}));
}

TEST(Dispatcher, CommandsWithoutWorkAreNotFoundOnceTheirChecksPass) {
    DispatchFixture f(false);
    EXPECT_EQ(f.call("main", "open_shop", Json::object()), rejected("Command open_shop not found"));
    EXPECT_EQ(f.call("settings", "list_workshop_skins", Json::object()), rejected("Command list_workshop_skins not found"));
    EXPECT_EQ(f.call("main", "set_handover_stage", {{"active", false}}), rejected("Command set_handover_stage not found"));
    // The arguments and the window guards are the dispatcher's own, registered work or not.
    EXPECT_EQ(f.call("main", "list_workshop_skins", Json::object()), kSettingsOnly);
    EXPECT_EQ(f.call("main", "my_stats", Json::object()), kRejectNull);
    EXPECT_EQ(f.call("main", "hide_seek_press", {{"down", "yes"}}),
              rejected("invalid args `down` for command `hide_seek_press`: invalid type: string \"yes\", expected a boolean"));
    f.shutting_down = true;
    EXPECT_EQ(f.call("settings", "settings_set", {{"key", "size"}, {"value", 1}}), kForbidden);
    f.dispatcher.register_handler("open_shop", [](const CommandCall&) -> commands::Answer { return AnswerValue(nullptr); });
    EXPECT_EQ(f.call("main", "open_shop", Json::object()), resolved(nullptr));
    EXPECT_DEATH(f.dispatcher.register_handler("open_shopp", {}), "no page command is named open_shopp");
}

TEST(Dispatcher, RecordsKeepTheirMemberOrderAndErrorsTheirValue) {
    DispatchFixture f(false);
    f.dispatcher.register_handler("set_handover_stage", [](const CommandCall&) -> commands::Answer {
        return AnswerValue::json_text(R"({"padLeftRatio":0.5,"padRightRatio":0.0,"widthRatio":1.5,"entrySide":"left"})");
    });
    f.dispatcher.register_handler("settings_set",
                                  [](const CommandCall&) -> commands::Answer { return std::unexpected(AnswerValue("invalid")); });
    f.shell.call("main", "set_handover_stage", {{"active", true}});
    uint64_t id = f.shell.next_id;
    for (int i = 0; i < 2000 && !f.shell.answer_for("main", id); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        f.shell.fake->run_pending();
    }
    bool found = false;
    for (const std::string& script : f.shell.page("main").evaluated()) {
        found = found || script.find(R"({"padLeftRatio":0.5,"padRightRatio":0.0,"widthRatio":1.5,"entrySide":"left"})") !=
                             std::string::npos;
    }
    EXPECT_TRUE(found);
    EXPECT_EQ(f.call("settings", "settings_set", {{"key", "k"}, {"value", nullptr}}), rejected("invalid"));
}

TEST(Dispatcher, ASlowMeritRefreshDoesNotHoldUpTheStage) {
    // Declared first: the refreshes still queued run on while the fixture goes.
    std::promise<void> release;
    std::shared_future<void> released = release.get_future().share();
    std::atomic<int> waiting{0};
    DispatchFixture f(false);
    f.dispatcher.register_handler("refresh_referral_merit", [&](const CommandCall&) -> commands::Answer {
        ++waiting;
        released.wait();  // the network is slow
        return AnswerValue(nullptr);
    });
    f.dispatcher.register_handler("set_handover_stage",
                                  [](const CommandCall&) -> commands::Answer { return AnswerValue("stage"); });
    f.shell.call("settings", "refresh_referral_merit", Json::object());
    f.shell.call("invite", "refresh_referral_merit", Json::object());
    f.shell.call("settings", "refresh_referral_merit", Json::object());
    EXPECT_EQ(f.call("main", "set_handover_stage", {{"active", true}, {"prepare", true}}), resolved("stage"));
    EXPECT_EQ(waiting.load(), 1);  // refreshes take their turns
    release.set_value();
}

TEST(Dispatcher, WindowChecksForTheModules) {
    EXPECT_TRUE(require_settings_window("settings"));
    EXPECT_EQ(require_settings_window("main").error(), "此操作仅在设置窗口可用");
    EXPECT_TRUE(require_invite_or_settings("invite"));
    EXPECT_TRUE(require_invite_or_settings("settings"));
    EXPECT_EQ(require_invite_or_settings("name").error(), "Invite or settings window only");
}

}  // namespace
}  // namespace zephlin::commands
