#include "platform/fake/fake_program_files.h"

#include <unistd.h>

#include <fstream>
#include <iterator>

namespace zephlin::platform {

void FakeProgramFiles::set_identity(PlatformIdentity identity) {
    std::lock_guard lock(mutex_);
    identity_ = std::move(identity);
}

void FakeProgramFiles::set_program(std::expected<std::filesystem::path, std::string> program) {
    std::lock_guard lock(mutex_);
    program_ = std::move(program);
}

void FakeProgramFiles::set_start_error(std::optional<std::string> error) {
    std::lock_guard lock(mutex_);
    start_error_ = std::move(error);
}

void FakeProgramFiles::set_folder_writable(std::optional<bool> writable) {
    std::lock_guard lock(mutex_);
    writable_ = writable;
}

std::vector<FakeProgramFiles::Start> FakeProgramFiles::starts() const {
    std::lock_guard lock(mutex_);
    return starts_;
}

PlatformIdentity FakeProgramFiles::identity() {
    std::lock_guard lock(mutex_);
    return identity_;
}

// The same rule as the real side: an ELF image.
bool FakeProgramFiles::is_executable_image(std::string_view bytes) { return bytes.starts_with("\x7f" "ELF"); }

std::expected<std::filesystem::path, std::string> FakeProgramFiles::running_executable() {
    std::lock_guard lock(mutex_);
    return program_;
}

bool FakeProgramFiles::folder_writable(const std::filesystem::path& folder) {
    {
        std::lock_guard lock(mutex_);
        if (writable_) return *writable_;
    }
    return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

std::expected<void, std::string> FakeProgramFiles::make_executable(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::permissions(file, std::filesystem::perms(0755), ec);
    if (ec) return std::unexpected(ec.message());
    return {};
}

std::expected<void, std::string> FakeProgramFiles::start_program(const std::filesystem::path& program,
                                                                 const std::vector<std::string>& arguments,
                                                                 const std::filesystem::path& working_folder) {
    std::ifstream in(program, std::ios::binary);
    std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::lock_guard lock(mutex_);
    if (start_error_) return std::unexpected(*start_error_);
    starts_.push_back({program, arguments, working_folder, std::move(bytes)});
    return {};
}

}  // namespace zephlin::platform
