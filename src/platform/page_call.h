#pragma once
// A script that is one guarded method call of a page-global object with its arguments written
// out, `window.O&&window.O.f(ARGS);`, as the shell sends every answer and event. Read as a call,
// a web engine can run it through one constant function that takes the arguments as data:
// evaluated as text, each cursor move or key would be a new program for the page to parse,
// compile and keep in its code cache.

#include <optional>
#include <string>
#include <string_view>

namespace zephlin::platform {

struct PageCall {
    std::string object;    // "__ZEPHLIN_SHELL_IPC__"
    std::string function;  // "event"
    std::string args;      // the text between the call's parentheses, as written
};

// The call a script makes, or nothing when the script is anything else.
std::optional<PageCall> parse_page_call(std::string_view script);

// The body of the constant function, with parameters `o`, `f`, `a` (the arguments as a JSON
// array's text) and `s` (the whole script): it calls `window[o][f]` with the parsed arguments
// when the object exists, and evaluates `s` itself when the arguments are not JSON.
extern const char* const kPageCallBody;

}  // namespace zephlin::platform
