#include "base/panic.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "base/log.h"

namespace zephlin {

namespace {

// Before the hook is installed a panic also reports on the standard error
// stream; afterwards the update log line is the only report.
std::atomic<bool> hook_installed{false};

// The build passes absolute paths; the log shows them from the tree's top
// folder ("src/base/json.cpp"). The last of the two folder names is the tree's own: a tree
// checked out below a folder named "src" (~/src/zephlin/tests/...) has the other one too.
std::string_view tree_relative(std::string_view file) {
    std::size_t top = std::string_view::npos;
    for (std::string_view name : {"/src/", "/tests/"})
        if (auto at = file.rfind(name); at != std::string_view::npos && (top == std::string_view::npos || at > top))
            top = at;
    return top == std::string_view::npos ? file : file.substr(top + 1);
}

}  // namespace

std::string panic_log_message(std::string_view message, const std::source_location& where) {
    std::string text = "PANIC panicked at ";
    text += tree_relative(where.file_name());
    text += ':';
    text += std::to_string(where.line());
    text += ':';
    text += std::to_string(where.column());
    text += ":\n";
    text += message;
    return text;
}

void panic(std::string_view message, std::source_location where) {
    // A panic while panicking (say, inside the logger) must not recurse.
    static std::atomic<bool> panicking{false};
    if (!panicking.exchange(true)) {
        std::string text = panic_log_message(message, where);
        if (!hook_installed.load()) std::fprintf(stderr, "%s\n", text.c_str());
        append_update_log(text);
    }
    std::abort();
}

namespace {

[[noreturn]] void on_terminate() {
    std::string message = "terminate called without an active exception";
    if (std::exception_ptr current = std::current_exception()) {
        try {
            std::rethrow_exception(current);
        } catch (const std::exception& e) {
            message = std::string("uncaught exception: ") + e.what();
        } catch (...) {
            message = "uncaught exception of unknown type";
        }
    }
    panic(message);
}

}  // namespace

void install_panic_hook() {
    hook_installed.store(true);
    std::set_terminate(on_terminate);
}

}  // namespace zephlin
