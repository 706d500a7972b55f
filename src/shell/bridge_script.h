#pragma once
// The page interface `window.__ZEPHLIN_SHELL__`, injected at document start into every page of
// our scheme (the script itself also checks the page's origin). Pages post {key, id, name, args}; answers and events come back as evaluated calls
// of the frozen object `window.__ZEPHLIN_SHELL_IPC__` whose arguments are serialised JSON.

#include <string>
#include <string_view>

namespace zephlin::shell {

std::string bridge_script(std::string_view origin, std::string_view invoke_key, std::string_view window_label,
                          std::string_view post_message_function_js);

// The evaluated call that settles the page's pending call `id`.
std::string settle_script(uint64_t id, bool ok, const std::string& value_json);

// The evaluated call that hands one event to the listed listeners of a page.
std::string event_script(const std::string& listener_ids_json, std::string_view event,
                         std::string_view window_label, const std::string& payload_json);

}  // namespace zephlin::shell
