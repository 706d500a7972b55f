#pragma once
// Commands that dress the cat in a custom skin.

namespace zephlin {

class AppHandle;
namespace commands {
class Dispatcher;
}

// install_skin: answers the installed skin's JSON or the refusing message.
void register_skin_commands(commands::Dispatcher& dispatcher, AppHandle& app);

}  // namespace zephlin
