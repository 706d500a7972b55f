#include "base/start_notes.h"

#include <algorithm>
#include <system_error>

#include "base/atomic_file.h"
#include "base/json.h"
#include "base/log.h"
#include "base/paths.h"

namespace zephlin {

namespace {

constexpr const char* kFileName = "start-notes.json";
constexpr std::size_t kMaxFileSize = 64 * 1024;

bool holds(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

}  // namespace

StartNotes::StartNotes(std::filesystem::path folder, Clock& clock) : folder_(std::move(folder)), clock_(clock) {
    if (folder_.empty()) return;
    auto text = read_file(folder_ / kFileName, kMaxFileSize);
    if (!text) return;
    auto json = parse_strict(*text);
    if (!json || !json->is_object()) return;
    for (const auto& [topic, lines] : json->items()) {
        if (!lines.is_array()) continue;
        std::vector<std::string>& kept = topics_[topic];
        for (const Json& line : lines)
            if (line.is_string()) kept.push_back(line.get<std::string>());
    }
}

void StartNotes::note(std::string_view topic, std::vector<std::string> lines) {
    std::vector<std::string> log;
    {
        // The lock is held over the file's write, so that two topics noted at once cannot
        // undo each other's; a start writes only when something changed, so rarely at all.
        std::lock_guard lock(mutex_);
        auto found = topics_.find(topic);
        const std::vector<std::string> none;
        const std::vector<std::string>& before = found == topics_.end() ? none : found->second;
        for (const std::string& line : lines)
            if (!holds(before, line)) log.push_back(line);
        for (const std::string& line : before)
            if (!holds(lines, line)) log.push_back("no longer: " + line);
        if (log.empty()) return;

        if (lines.empty()) topics_.erase(found);
        else topics_.insert_or_assign(std::string(topic), std::move(lines));
        if (!folder_.empty()) {
            Json file = Json::object();
            for (const auto& [name, kept] : topics_) file[name] = kept;
            std::error_code ignored;
            std::filesystem::create_directories(folder_, ignored);
            // Not kept: the next start logs these findings once more.
            [[maybe_unused]] auto written = write_file_atomic(folder_ / kFileName, write_compact(file));
        }
    }
    for (const std::string& line : log) append_update_log_in(folder_, line, clock_);
}

StartNotes& start_notes() {
    static StartNotes notes(data_folder(), system_clock());
    return notes;
}

}  // namespace zephlin
