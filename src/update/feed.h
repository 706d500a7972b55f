#pragma once
// The signed release feed: its URL, the versions, the expiry, and the checks
// that turn the feed document into a release this program may install.
//
// The feed is outside input. Nothing in it is trusted before the Ed25519
// signature over the payload has been checked with the release key built into
// the program; after that the release must name this application, platform
// and architecture, must not have expired and must describe its file exactly.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_client.h"
#include "platform/program_files.h"

namespace zephlin::update {

// The public half of the release signing key (32 bytes, standard base64).
inline constexpr std::string_view kReleaseKey = "SHU325cCyy+BAdWaRpbIPunt1JBEBwbnNFYZY3T3zo0=";
inline constexpr std::string_view kFeedFormat = "wex-moor-release-v1";
inline constexpr std::string_view kFeedVariable = "ZEPHLIN_UPDATE_FEED";
inline constexpr uint64_t kFeedReplyCap = 65536;
inline constexpr uint64_t kMaxProgramBytes = 67108864;  // 64 MiB

struct Version {
    uint32_t major = 0, minor = 0, patch = 0;
    auto operator<=>(const Version&) const = default;
};

// Three dot-separated unsigned 32-bit decimal numbers after trimming white space.
std::optional<Version> parse_version(std::string_view text);

// "YYYY-MM-DDTHH:MM:SS[fraction]Z" as seconds since 1970-01-01T00:00:00Z
// (negative before). The day is not checked against the month's length.
std::optional<int64_t> parse_expiry(std::string_view text);

// The feed's address: the variable when it names a ".json" file below the
// service base (and no ".."), else the service base's "/latest.json".
std::string feed_url(const net::EnvLookup& env, std::string_view service_base);
// The file next to the feed: everything up to the feed's last "/", then `file`.
std::string download_url(std::string_view feed_url, std::string_view file);

struct Artifact {
    std::string url;
    uint64_t bytes = 0;
    std::string sha256;
};

struct Release {
    std::string app_id, platform, arch, version, expires_at;
    std::optional<Artifact> portable;
    std::optional<std::string> min_version;
};

// What the feed is checked against.
struct FeedContext {
    std::string_view release_key;  // base64 of the 32-byte public key
    std::string_view app_id;
    platform::PlatformIdentity identity;
    std::string_view file_suffix;  // follows "Zephlin-<version>-portable" in the file's name
    int64_t now_seconds = 0;
    std::string_view running_version;
};

struct CheckedRelease {
    Release release;
    Version version;
    bool newer = false;  // false: nothing to install (the file was not looked at)
};

// Checks the whole feed document, in order: the envelope, its format, the key,
// payload and signature, the signature itself, the release, the app and
// platform, the expiry, the versions and, for a newer release, its file. An
// error is the short English text the update log receives.
std::expected<CheckedRelease, std::string> check_feed(std::string_view feed_text, const FeedContext& context);

// The name the release's program file must have.
std::string portable_file_name(std::string_view version, std::string_view suffix);

}  // namespace zephlin::update
