#pragma once
// Hide-and-seek wired to the running program: the runtime's thread body over the shell's
// platform, and the page commands, as setup starts and registers them.

#include <functional>
#include <memory>

#include "app/app_handle.h"
#include "app/app_state.h"
#include "base/clock.h"
#include "base/random.h"
#include "net/http_client.h"

namespace zephlin {
namespace shell {
class Shell;
}
namespace commands {
class Dispatcher;
}

// The body of the thread "run_hide_seek"; null when the state has no channel.
std::function<void()> hide_seek_thread_body(AppHandle& app, shell::Shell& shell, std::shared_ptr<AppState> state,
                                            Clock& clock, RandomSource& random, const net::EnvLookup& env);

// `hide_seek_ready` and `hide_seek_press` over the shell's cursor.
void register_hide_seek_page_commands(commands::Dispatcher& dispatcher, shell::Shell& shell,
                                      std::shared_ptr<AppState> state, Clock& clock);

}  // namespace zephlin
