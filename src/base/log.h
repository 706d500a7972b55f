#pragma once
// The update log and the time helpers every module shares.
//
// update.log lives in the data folder. Each event is one line:
//   "<unix seconds> v0.1.26 <message>\n"
// with no level and no escaping (a message holding line feeds gives several
// physical lines). A file grown past 64 KiB is deleted before the next line,
// so the log starts over with that line. Logging never fails towards the
// caller: any error just loses the line.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "base/clock.h"

namespace zephlin {

inline constexpr std::uintmax_t kUpdateLogLimit = 65536;

// Appends one line to <data folder>/update.log, creating the folder.
void append_update_log(std::string_view message);
// The same into `folder`/update.log at the clock's time (for tests).
void append_update_log_in(const std::filesystem::path& folder, std::string_view message, Clock& clock);

// The exact bytes of one log line.
std::string format_update_log_line(uint64_t unix_seconds, std::string_view message);

// Whole seconds / milliseconds since 1970-01-01 UTC; 0 before 1970.
uint64_t now_unix_seconds();
uint64_t now_millis();
uint64_t unix_seconds_at(std::chrono::system_clock::time_point time);
uint64_t unix_millis_at(std::chrono::system_clock::time_point time);

// Days since 1970-01-01 of the local calendar date (1969-12-31 is -1). The
// value changes at local midnight.
int32_t local_day_number();
int32_t local_day_number_at(std::chrono::system_clock::time_point time);
// Days since 1970-01-01 of a proleptic Gregorian date (month 1-12).
int32_t day_number_from_civil(int64_t year, unsigned month, unsigned day);

}  // namespace zephlin
