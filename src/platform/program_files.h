#pragma once
// The program's own file as the self-updater needs it: which platform and
// architecture this build is for, whether downloaded bytes are a program this
// system can run, the running program's path, the execute bit, and starting a
// program file as a new process. Implementations: linux/ (ELF, /proc/self/exe,
// posix_spawn) and fake/ (scripted, for tests).

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace zephlin::platform {

struct PlatformIdentity {
    std::string platform;  // "linux"
    std::string arch;      // "x64", "arm64", else the machine name the system reports
    bool operator==(const PlatformIdentity&) const = default;
};

class ProgramFiles {
public:
    virtual ~ProgramFiles() = default;

    virtual PlatformIdentity identity() = 0;
    // What follows a program file's name on this system ("" on Linux).
    virtual std::string executable_suffix() = 0;
    // Whether the bytes start like a program this system runs (an ELF image on Linux).
    virtual bool is_executable_image(std::string_view bytes) = 0;
    // The file of the running program, or the system's error text.
    virtual std::expected<std::filesystem::path, std::string> running_executable() = 0;
    // Whether the user may create and rename files in `folder`.
    virtual bool folder_writable(const std::filesystem::path& folder) = 0;
    // Lets the owner run the file (read and execute for everyone, like an installed program).
    virtual std::expected<void, std::string> make_executable(const std::filesystem::path& file) = 0;
    // Starts `program` with `arguments` in `working_folder`; the new process
    // keeps running on its own. The system's error text when it cannot start.
    virtual std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                                           const std::vector<std::string>& arguments,
                                                           const std::filesystem::path& working_folder) = 0;
};

// The real implementation of this system; needs no display.
ProgramFiles& system_program_files();

}  // namespace zephlin::platform
