#pragma once
// Opening a URL or file with the desktop and showing a message box. The
// platform layer installs the real services at start; until then (and in
// tests) a recording default stands in: it writes message boxes to stderr and
// records what it was asked to open.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zephlin {

class SystemServices {
public:
    virtual ~SystemServices() = default;
    // Opens with the user's default handler; never through a shell string.
    // The outcome is ignored.
    virtual void open_with_shell(std::string_view url_or_path) = 0;
    // An information box with one OK button, kept above other windows;
    // returns when the user closes it.
    virtual void show_message_box(std::string_view caption, std::string_view body) = 0;
    // A question with Yes and No buttons, kept above other windows; true for
    // Yes. Blocks the calling thread until the user answers; where nobody can
    // answer the question, the answer is No.
    virtual bool ask_yes_no(std::string_view caption, std::string_view body) {
        show_message_box(caption, body);
        return false;
    }
};

// The stand-in: records every call.
class RecordingSystemServices : public SystemServices {
public:
    void open_with_shell(std::string_view url_or_path) override;
    void show_message_box(std::string_view caption, std::string_view body) override;
    std::vector<std::string> opened() const;
    std::vector<std::pair<std::string, std::string>> message_boxes() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::string> opened_;
    std::vector<std::pair<std::string, std::string>> boxes_;
};

// Installs `services` (which must outlive every later call; null restores the
// default) and returns the one it replaces.
SystemServices* install_system_services(SystemServices* services);
SystemServices& system_services();

void open_with_shell(std::string_view url_or_path);
void show_message_box(std::string_view caption, std::string_view body);
bool ask_yes_no(std::string_view caption, std::string_view body);

}  // namespace zephlin
