#pragma once
// The whole program set up on a private profile over the fake platform, with no thread
// started: what the command and window tests drive through the shell fixture.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/setup.h"
#include "commands/dispatcher.h"
#include "shell/shell_fixture.h"
#include "support/test_support.h"

namespace zephlin::testing {

struct NoThreads : ThreadSpawner {
    std::expected<void, std::string> spawn(const PlannedThread&, std::function<void()>) override { return {}; }
};

// Shell hooks that set the program up on `dir` when the shell starts; `app` is made then.
inline shell::ShellHooks set_up_program_hooks(std::unique_ptr<ProgramHandle>& app, ThreadSpawner& spawner,
                                              std::filesystem::path dir) {
    return shell::ShellHooks{
        .setup = [&app, &spawner, dir](shell::Shell& shell) {
            app = std::make_unique<ProgramHandle>(shell);
            SetupServices services;
            services.spawner = &spawner;
            services.env = [](const char*) { return std::optional<std::string>(); };
            services.data_folder = [dir] { return dir; };
            services.set_autostart = [](bool) {};
            return setup_app(*app, services);
        },
        .invoke = [&app](shell::Invocation& call) { return app->dispatcher->dispatch(call); },
    };
}

struct SetUpProgram {
    TempFolder temp;
    std::filesystem::path dir = temp.path();
    NoThreads spawner;
    std::unique_ptr<ProgramHandle> app;
    shell::testing::ShellFixture f{set_up_program_hooks(app, spawner, dir)};
};

}  // namespace zephlin::testing
