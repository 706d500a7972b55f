#include "update/feed.h"

#include <array>
#include <span>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "base/json.h"
#include "base/log.h"

namespace zephlin::update {

namespace {

std::optional<uint32_t> parse_u32(std::string_view text) {
    if (text.empty()) return std::nullopt;
    uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + uint64_t(c - '0');
        if (value > UINT32_MAX) return std::nullopt;
    }
    return uint32_t(value);
}

// A signed decimal field of the expiry: an optional sign, then digits.
std::optional<int64_t> parse_date_field(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    auto value = parse_u32(text);
    if (!value) return std::nullopt;
    return negative ? -int64_t(*value) : int64_t(*value);
}

bool all_hex(std::string_view text) {
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

struct Envelope {
    std::string format, payload, signature;
};

std::optional<Envelope> read_envelope(std::string_view text) {
    auto json = parse_strict(text);
    if (!json || !json->is_object()) return std::nullopt;
    auto format = read_string(*json, "format");
    auto payload = read_string(*json, "payload");
    auto signature = read_string(*json, "signature");
    if (!format || !payload || !signature) return std::nullopt;
    return Envelope{std::move(*format), std::move(*payload), std::move(*signature)};
}

std::optional<Artifact> read_artifact(const Json& value) {
    if (!value.is_object()) return std::nullopt;
    auto url = read_string(value, "url");
    auto bytes = read_u64(value, "bytes");
    auto sha256 = read_string(value, "sha256");
    if (!url || !bytes || !sha256) return std::nullopt;
    return Artifact{std::move(*url), *bytes, std::move(*sha256)};
}

std::optional<Release> read_release(std::string_view text) {
    auto json = parse_strict(text);
    if (!json || !json->is_object()) return std::nullopt;
    Release r;
    for (auto [key, field] : {std::pair{"appId", &r.app_id}, {"platform", &r.platform}, {"arch", &r.arch},
                              {"version", &r.version}, {"expiresAt", &r.expires_at}}) {
        auto value = read_string(*json, key);
        if (!value) return std::nullopt;
        *field = std::move(*value);
    }
    if (auto it = json->find("portable"); it != json->end() && !it->is_null()) {
        r.portable = read_artifact(*it);
        if (!r.portable) return std::nullopt;
    }
    auto min_version = optional_string(*json, "minVersion");
    if (!min_version) return std::nullopt;
    r.min_version = std::move(*min_version);
    return r;
}

}  // namespace

std::optional<Version> parse_version(std::string_view text) {
    text = ascii_trim(text);
    size_t first = text.find('.');
    if (first == std::string_view::npos) return std::nullopt;
    size_t second = text.find('.', first + 1);
    if (second == std::string_view::npos) return std::nullopt;
    auto major = parse_u32(text.substr(0, first));
    auto minor = parse_u32(text.substr(first + 1, second - first - 1));
    auto patch = parse_u32(text.substr(second + 1));
    if (!major || !minor || !patch) return std::nullopt;
    return Version{*major, *minor, *patch};
}

std::optional<int64_t> parse_expiry(std::string_view t) {
    if (t.size() < 20 || t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':' ||
        t.back() != 'Z')
        return std::nullopt;
    auto year = parse_date_field(t.substr(0, 4));
    auto month = parse_date_field(t.substr(5, 2));
    auto day = parse_date_field(t.substr(8, 2));
    auto hour = parse_date_field(t.substr(11, 2));
    auto minute = parse_date_field(t.substr(14, 2));
    auto second = parse_date_field(t.substr(17, 2));
    if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
    if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour < 0 || *hour > 23 || *minute < 0 ||
        *minute > 59 || *second < 0 || *second > 60)
        return std::nullopt;
    // The 31st of a 30-day month is the 1st of the next: count from the month's first day.
    int64_t days = int64_t(day_number_from_civil(*year, unsigned(*month), 1)) + (*day - 1);
    return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::string feed_url(const net::EnvLookup& env, std::string_view service_base) {
    const std::string prefix = std::string(service_base) + "/";
    if (auto value = env(std::string(kFeedVariable).c_str())) {
        if (value->starts_with(prefix) && value->ends_with(".json") && value->find("..") == std::string::npos)
            return *value;
    }
    return std::string(service_base) + "/latest.json";
}

std::string download_url(std::string_view feed, std::string_view file) {
    size_t slash = feed.rfind('/');
    std::string url(slash == std::string_view::npos ? std::string_view() : feed.substr(0, slash + 1));
    return url + std::string(file);
}

std::string portable_file_name(std::string_view version, std::string_view suffix) {
    return "Zephlin-" + std::string(version) + "-portable" + std::string(suffix);
}

std::expected<CheckedRelease, std::string> check_feed(std::string_view feed_text, const FeedContext& c) {
    auto envelope = read_envelope(feed_text);
    if (!envelope) return std::unexpected("update feed is not valid JSON");
    if (envelope->format != kFeedFormat) return std::unexpected("unknown update feed format");

    auto key = base64_decode_strict(c.release_key);
    if (!key || key->size() != 32) return std::unexpected("bad built-in key");
    auto payload = base64_decode_strict(ascii_trim(envelope->payload));
    if (!payload) return std::unexpected("bad payload");
    auto signature = base64_decode_strict(ascii_trim(envelope->signature));
    if (!signature || signature->size() != 64) return std::unexpected("bad signature");
    std::span<const uint8_t, 32> key_bytes(reinterpret_cast<const uint8_t*>(key->data()), 32);
    std::span<const uint8_t, 64> signature_bytes(reinterpret_cast<const uint8_t*>(signature->data()), 64);
    if (!ed25519_verify(key_bytes, *payload, signature_bytes)) return std::unexpected("update signature check failed");

    auto release = read_release(*payload);
    if (!release) return std::unexpected("bad release data");
    if (release->app_id != c.app_id || release->platform != c.identity.platform || release->arch != c.identity.arch)
        return std::unexpected("update is for a different app or platform");
    auto expiry = parse_expiry(release->expires_at);
    if (!expiry) return std::unexpected("bad expiry");
    if (c.now_seconds > *expiry) return std::unexpected("update feed has expired");
    auto version = parse_version(release->version);
    if (!version) return std::unexpected("bad version");
    auto running = parse_version(c.running_version);
    if (!running) return std::unexpected("bad current version");
    if (!(*version > *running)) return CheckedRelease{std::move(*release), *version, false};

    if (!release->portable) return std::unexpected("release has no portable build");
    const Artifact& file = *release->portable;
    if (file.url != portable_file_name(release->version, c.file_suffix) || file.bytes < 1 ||
        file.bytes > kMaxProgramBytes || file.sha256.size() != 64 || !all_hex(file.sha256))
        return std::unexpected("release file description is invalid");
    return CheckedRelease{std::move(*release), *version, true};
}

}  // namespace zephlin::update
