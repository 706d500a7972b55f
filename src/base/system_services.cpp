#include "base/system_services.h"

#include <atomic>
#include <cstdio>

namespace zephlin {
namespace {

RecordingSystemServices& default_services() {
    static RecordingSystemServices services;
    return services;
}

std::atomic<SystemServices*> installed{nullptr};

}  // namespace

void RecordingSystemServices::open_with_shell(std::string_view url_or_path) {
    std::lock_guard lock(mutex_);
    opened_.emplace_back(url_or_path);
}

void RecordingSystemServices::show_message_box(std::string_view caption, std::string_view body) {
    std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(caption.size()), caption.data(),
                 static_cast<int>(body.size()), body.data());
    std::lock_guard lock(mutex_);
    boxes_.emplace_back(caption, body);
}

std::vector<std::string> RecordingSystemServices::opened() const {
    std::lock_guard lock(mutex_);
    return opened_;
}

std::vector<std::pair<std::string, std::string>> RecordingSystemServices::message_boxes() const {
    std::lock_guard lock(mutex_);
    return boxes_;
}

SystemServices* install_system_services(SystemServices* services) {
    SystemServices* previous = installed.exchange(services);
    return previous == nullptr ? &default_services() : previous;
}

SystemServices& system_services() {
    SystemServices* services = installed.load();
    return services == nullptr ? default_services() : *services;
}

void open_with_shell(std::string_view url_or_path) { system_services().open_with_shell(url_or_path); }

void show_message_box(std::string_view caption, std::string_view body) {
    system_services().show_message_box(caption, body);
}

bool ask_yes_no(std::string_view caption, std::string_view body) { return system_services().ask_yes_no(caption, body); }

}  // namespace zephlin
