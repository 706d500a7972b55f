// The release feed. The input is read as a whole feed document checked with a key made at
// start, and as a release description signed here with that key, so the checks behind the
// signature are reached too. Whatever the verdict, a release offered for installing names
// this app, platform and architecture, is newer than the running version and describes its
// file exactly; the version and expiry readers agree with their own output.
#include <cstddef>
#include <cstdint>
#include <string>

#include "base/base64.h"
#include "base/json.h"
#include "fuzz_check.h"
#include "support/ed25519_key.h"
#include "update/feed.h"

using namespace zephlin;
using namespace zephlin::update;

namespace {

const testing::Ed25519Key& feed_signing_key() {
    static const testing::Ed25519Key key;
    return key;
}

const std::string& release_key() {
    static const std::string key = base64_encode(feed_signing_key().public_key_bytes());
    return key;
}

FeedContext context() {
    return FeedContext{
        .release_key = release_key(),
        .app_id = "com.zephlin.desktop",
        .identity = {"linux", "x64"},
        .file_suffix = "",
        .now_seconds = 1704067200,
        .running_version = "0.1.26",
    };
}

void check_verdict(const std::expected<CheckedRelease, std::string>& checked) {
    if (!checked) {
        FUZZ_CHECK(!checked.error().empty());
        return;
    }
    const Release& r = checked->release;
    FUZZ_CHECK(r.app_id == "com.zephlin.desktop" && r.platform == "linux" && r.arch == "x64");
    FUZZ_CHECK(parse_expiry(r.expires_at).has_value());
    FUZZ_CHECK(parse_version(r.version) == checked->version);
    FUZZ_CHECK(checked->newer == (checked->version > Version{0, 1, 26}));
    if (!checked->newer) return;
    FUZZ_CHECK(r.portable.has_value());
    FUZZ_CHECK(r.portable->url == portable_file_name(r.version, ""));
    FUZZ_CHECK(r.portable->bytes >= 1 && r.portable->bytes <= kMaxProgramBytes);
    FUZZ_CHECK(r.portable->sha256.size() == 64);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    FUZZ_CHECK(feed_signing_key().valid());
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::as_text(data, size);

    check_verdict(check_feed(text, context()));

    const std::string signature = feed_signing_key().sign_bytes(text);
    FUZZ_CHECK(signature.size() == 64);
    RecordWriter envelope;
    envelope.add("format", kFeedFormat).add("payload", base64_encode(text)).add("signature", base64_encode(signature));
    const auto signed_check = check_feed(envelope.finish(), context());
    check_verdict(signed_check);
    // A signed text reaches the release reader: the signature never fails it.
    FUZZ_CHECK(signed_check || signed_check.error() != "update signature check failed");

    if (const auto version = parse_version(text)) {
        const std::string written =
            std::to_string(version->major) + "." + std::to_string(version->minor) + "." + std::to_string(version->patch);
        FUZZ_CHECK(parse_version(written) == version);
    }
    if (const auto expiry = parse_expiry(text)) FUZZ_CHECK(*expiry > -70000LL * 366 * 86400 && *expiry < 10000LL * 366 * 86400);
    return 0;
}
