#pragma once
// The updater and the workshop notifications wired to the running program:
// its settings, service base, events, dialogs, idle time and exit.

#include <functional>
#include <memory>

#include "base/clock.h"
#include "net/http_client.h"

namespace zephlin {

class ProgramHandle;
struct AppState;

namespace update {

// Thread bodies started by setup.
std::function<void()> auto_update_body(ProgramHandle& app, std::shared_ptr<AppState> state, Clock& clock,
                                       net::HttpTransport& transport, net::EnvLookup env);
std::function<void()> update_leftovers_body(Clock& clock);
std::function<void()> workshop_notifications_body(ProgramHandle& app, std::shared_ptr<AppState> state, Clock& clock,
                                                  net::HttpTransport& transport);

// "action:checkUpdates": a manual check on a thread of its own (not for a
// packaged or read-only install).
void start_manual_update_check(ProgramHandle& app);

// The first ready main page of a program started with "--after-update".
void start_greeting_after_update(ProgramHandle& app);

// Whether the program's folder refuses the user's writes: such an install is
// kept current by whoever installed it, never by the updater.
bool install_is_read_only();

}  // namespace update
}  // namespace zephlin
