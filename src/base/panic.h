#pragma once
// The end of the road for a broken invariant: log it and abort the whole
// process, whichever thread found it.

#include <source_location>
#include <string>
#include <string_view>

namespace zephlin {

// Appends "PANIC panicked at FILE:LINE:COL:" (FILE from the tree's top
// folder, "src/base/json.cpp") and, on the next line, the message to the
// update log, then aborts. Until install_panic_hook() has run the same text
// also goes to stderr.
[[noreturn]] void panic(std::string_view message, std::source_location where = std::source_location::current());

// Routes std::terminate (an uncaught exception in any thread) to panic, with
// the exception's what() as the message; from now on a panic leaves exactly
// one update-log line and nothing on stderr.
void install_panic_hook();

// The text panic logs, without the log line's time and version.
std::string panic_log_message(std::string_view message, const std::source_location& where);

}  // namespace zephlin
