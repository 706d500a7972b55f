#pragma once
// The cat window of the webview shell as the main loop sees it.

#include <memory>

#include "input/input_loop.h"

namespace zephlin {
namespace shell {
class ShellWindow;
}

// Null when there is no window.
std::shared_ptr<CatWindowView> shell_cat_window(std::shared_ptr<shell::ShellWindow> window);

}  // namespace zephlin
