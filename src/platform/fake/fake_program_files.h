#pragma once
// Scripted program files for tests: a chosen identity and program path, real
// files on disk for the swap, and recorded starts.

#include <mutex>
#include <optional>

#include "platform/program_files.h"

namespace zephlin::platform {

class FakeProgramFiles : public ProgramFiles {
public:
    struct Start {
        std::filesystem::path program;
        std::vector<std::string> arguments;
        std::filesystem::path working_folder;
        std::string bytes;  // what the program file held when it was started
    };

    // Test side.
    void set_identity(PlatformIdentity identity);
    void set_program(std::expected<std::filesystem::path, std::string> program);
    void set_start_error(std::optional<std::string> error);
    void set_folder_writable(std::optional<bool> writable);  // nothing: ask the file system
    std::vector<Start> starts() const;

    PlatformIdentity identity() override;
    std::string executable_suffix() override { return ""; }
    bool is_executable_image(std::string_view bytes) override;
    std::expected<std::filesystem::path, std::string> running_executable() override;
    bool folder_writable(const std::filesystem::path& folder) override;
    std::expected<void, std::string> make_executable(const std::filesystem::path& file) override;
    std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& working_folder) override;

private:
    mutable std::mutex mutex_;
    PlatformIdentity identity_{"linux", "x64"};
    std::expected<std::filesystem::path, std::string> program_{std::unexpected(std::string("no program"))};
    std::optional<std::string> start_error_;
    std::optional<bool> writable_;
    std::vector<Start> starts_;
};

}  // namespace zephlin::platform
