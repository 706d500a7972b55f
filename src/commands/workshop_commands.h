#pragma once
// The nine workshop commands of the settings window: list, wear, remove and
// clear community packs and keyboard themes, and open the workshop page.

namespace zephlin {

class AppHandle;
namespace commands {
class Dispatcher;
}

void register_workshop_commands(commands::Dispatcher& dispatcher, AppHandle& app);

}  // namespace zephlin
