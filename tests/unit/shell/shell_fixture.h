#pragma once
// A shell on the fake platform with the program's configuration, and helpers that play the
// page's side of the invoke protocol.

#include <filesystem>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/fake/fake_platform.h"
#include "shell/shell.h"

namespace zephlin::shell::testing {

struct Answer {
    bool ok = false;
    Json value;
    bool operator==(const Answer&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Answer& a) {
    return os << (a.ok ? "resolve " : "reject ") << a.value.dump();
}

inline Answer resolved(Json v) { return {true, std::move(v)}; }
inline Answer rejected(Json v) { return {false, std::move(v)}; }

class ShellFixture {
public:
    // The program's configuration with the run-time workshop grant, as start-up builds it.
    static AppContext program_context(AssetSource assets = {}) {
        AppContext context = build_app_context(std::move(assets));
        add_workshop_grant(context.permissions);
        return context;
    }

    explicit ShellFixture(ShellHooks hooks = {}, AppContext context = program_context()) {
        auto platform = std::make_unique<platform::FakePlatform>();
        fake = platform.get();
        shell = std::make_unique<Shell>(std::move(platform), std::move(context), std::move(hooks),
                                        std::filesystem::temp_directory_path() / "zephlin-shell-test");
        shell->start();
        fake->run_pending();
    }

    std::string origin() const { return fake->page_origin(); }

    platform::FakeWindow& page(const std::string& label) {
        auto* w = fake->window(label);
        if (!w) {
            WindowSpec spec;
            spec.label = label;
            spec.page = label + ".html";
            auto created = shell->create_window(spec);
            EXPECT_TRUE(created.has_value());
            w = fake->window(label);
        }
        return *w;
    }

    // The page announces it is ready, as the injected bridge does.
    void ready(const std::string& label) {
        readied.insert(label);
        page(label).post_from_page(Json{{"key", shell->invoke_key()}, {"ready", true}}.dump(), origin() + "/x.html");
        fake->run_pending();
    }

    // Posts one invoke message and returns the answer the page got, if any.
    std::optional<Answer> call(const std::string& label, const std::string& name, Json args = Json::object(),
                               std::optional<std::string> key = std::nullopt,
                               std::optional<std::string> url = std::nullopt) {
        auto& w = page(label);
        if (!readied.contains(label)) ready(label);
        uint64_t id = ++next_id;
        Json message{{"key", key.value_or(shell->invoke_key())}, {"id", id}, {"name", name}, {"args", std::move(args)}};
        w.post_from_page(message.dump(), url.value_or(origin() + "/" + label + ".html"));
        fake->run_pending();
        return answer_for(label, id);
    }

    std::optional<Answer> answer_for(const std::string& label, uint64_t id) {
        static const std::regex settle(R"(__ZEPHLIN_SHELL_IPC__\.settle\((\d+),(true|false),(.*)\);$)");
        auto* w = fake->window(label);
        if (!w) return std::nullopt;
        for (const std::string& script : w->evaluated()) {
            std::smatch m;
            if (std::regex_search(script, m, settle) && std::stoull(m[1]) == id) {
                return Answer{m[2] == "true", Json::parse(m[3].str())};
            }
        }
        return std::nullopt;
    }

    // Events the page received: (listener ids, event message).
    std::vector<std::pair<Json, Json>> events(const std::string& label) {
        static const std::regex event(R"(__ZEPHLIN_SHELL_IPC__\.event\((\[[^\]]*\]),(.*)\);$)");
        std::vector<std::pair<Json, Json>> out;
        for (const std::string& script : page(label).evaluated()) {
            std::smatch m;
            if (std::regex_search(script, m, event)) out.emplace_back(Json::parse(m[1].str()), Json::parse(m[2].str()));
        }
        return out;
    }

    platform::FakePlatform* fake = nullptr;
    std::unique_ptr<Shell> shell;
    uint64_t next_id = 1000;
    std::set<std::string> readied;
};

}  // namespace zephlin::shell::testing
