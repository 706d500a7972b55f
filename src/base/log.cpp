#include "base/log.h"

#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

#include "base/paths.h"
#include "base/utf8.h"
#include "base/version.h"

namespace zephlin {

std::string format_update_log_line(uint64_t unix_seconds, std::string_view message) {
    std::string line = std::to_string(unix_seconds);
    line += " v";
    line += kVersion;
    line += ' ';
    // Messages carry outside text (library errors about a binary file, a
    // server's reply): the log stays valid UTF-8 whatever they hold.
    line += utf8_lossy(message);
    line += '\n';
    return line;
}

void append_update_log_in(const std::filesystem::path& folder, std::string_view message, Clock& clock) {
    if (folder.empty()) return;
    std::error_code ignored;
    std::filesystem::create_directories(folder, ignored);
    std::filesystem::path file = folder / "update.log";

    struct stat st {};
    if (::stat(file.c_str(), &st) == 0 && static_cast<std::uintmax_t>(st.st_size) > kUpdateLogLimit)
        ::unlink(file.c_str());

    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) return;
    // One write per line on an O_APPEND descriptor: lines of different
    // threads and processes never interleave inside a line.
    std::string line = format_update_log_line(unix_seconds_at(clock.wall_now()), message);
    [[maybe_unused]] ssize_t written = ::write(fd, line.data(), line.size());
    ::close(fd);
}

void append_update_log(std::string_view message) {
    append_update_log_in(data_folder(), message, system_clock());
}

uint64_t unix_seconds_at(std::chrono::system_clock::time_point time) {
    auto since = time.time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count());
}

uint64_t unix_millis_at(std::chrono::system_clock::time_point time) {
    auto since = time.time_since_epoch();
    if (since.count() < 0) return 0;
    return static_cast<uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(since).count());
}

uint64_t now_unix_seconds() { return unix_seconds_at(std::chrono::system_clock::now()); }
uint64_t now_millis() { return unix_millis_at(std::chrono::system_clock::now()); }

int32_t day_number_from_civil(int64_t year, unsigned month, unsigned day) {
    const int64_t y = month <= 2 ? year - 1 : year;
    const int64_t era = (y >= 0 ? y : y - 399) / 400;
    const int64_t yoe = y - era * 400;
    const int64_t doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return static_cast<int32_t>(era * 146097 + doe - 719468);
}

int32_t local_day_number_at(std::chrono::system_clock::time_point time) {
    // Whole seconds rounded down, so half a second before 1970 is still 1969.
    std::time_t t = static_cast<std::time_t>(
        std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count());
    // localtime_r does not look at TZ again by itself: follow a zone change.
    ::tzset();
    std::tm local{};
    if (::localtime_r(&t, &local) == nullptr) return 0;
    return day_number_from_civil(int64_t{local.tm_year} + 1900, static_cast<unsigned>(local.tm_mon + 1),
                                 static_cast<unsigned>(local.tm_mday));
}

int32_t local_day_number() { return local_day_number_at(std::chrono::system_clock::now()); }

}  // namespace zephlin
