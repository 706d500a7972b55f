// The program file on Linux: ELF images, /proc/self/exe and posix_spawn. No
// display is involved, so the core library carries this file (the headless
// program updates itself too).

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/program_files.h"

extern char** environ;

namespace zephlin::platform {

namespace {

std::string error_text(int error) { return std::strerror(error); }

class LinuxProgramFiles final : public ProgramFiles {
public:
    PlatformIdentity identity() override {
        struct utsname name{};
        std::string machine = ::uname(&name) == 0 ? name.machine : "unknown";
        if (machine == "x86_64" || machine == "amd64") machine = "x64";
        else if (machine == "aarch64" || machine == "arm64") machine = "arm64";
        return {"linux", machine};
    }

    std::string executable_suffix() override { return ""; }

    bool is_executable_image(std::string_view bytes) override { return bytes.starts_with("\x7f" "ELF"); }

    std::expected<std::filesystem::path, std::string> running_executable() override {
        std::error_code ec;
        std::filesystem::path program = std::filesystem::read_symlink("/proc/self/exe", ec);
        if (ec) return std::unexpected(ec.message());
        if (program.empty()) return std::unexpected(std::string("no program path"));
        return program;
    }

    bool folder_writable(const std::filesystem::path& folder) override {
        return !folder.empty() && ::access(folder.c_str(), W_OK | X_OK) == 0;
    }

    std::expected<void, std::string> make_executable(const std::filesystem::path& file) override {
        if (::chmod(file.c_str(), 0755) != 0) return std::unexpected(error_text(errno));
        return {};
    }

    std::expected<void, std::string> start_program(const std::filesystem::path& program,
                                                   const std::vector<std::string>& arguments,
                                                   const std::filesystem::path& working_folder) override {
        posix_spawn_file_actions_t actions;
        if (int e = posix_spawn_file_actions_init(&actions); e != 0) return std::unexpected(error_text(e));
        int e = posix_spawn_file_actions_addchdir_np(&actions, working_folder.c_str());
        // The new program opens its own files, sockets and locks: none of ours may
        // live on in it (an inherited listener or lock would hold what it needs).
        if (e == 0) e = posix_spawn_file_actions_addclosefrom_np(&actions, 3);
        std::vector<std::string> texts;
        texts.reserve(arguments.size() + 1);
        texts.push_back(program.string());
        texts.insert(texts.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (auto& text : texts) argv.push_back(text.data());
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (e == 0) e = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (e != 0) return std::unexpected(error_text(e));
        return {};
    }
};

}  // namespace

ProgramFiles& system_program_files() {
    static LinuxProgramFiles files;
    return files;
}

}  // namespace zephlin::platform
