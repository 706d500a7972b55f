#include "update/feed.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <functional>

#include "update/feed_maker.h"

namespace zephlin::update {
namespace {

using testing::FeedMaker;

constexpr int64_t kNow = 1704067200;  // 2024-01-01T00:00:00Z

FeedContext context_for(const std::string& key) {
    return FeedContext{
        .release_key = key,
        .app_id = "com.zephlin.desktop",
        .identity = {"linux", "x64"},
        .file_suffix = "",
        .now_seconds = kNow,
        .running_version = "0.1.26",
    };
}

// What a check of the feed gives: the error text, "newer" or "nothing".
std::string verdict(const std::string& feed, const FeedContext& context) {
    auto checked = check_feed(feed, context);
    if (!checked) return checked.error();
    return checked->newer ? "newer" : "nothing";
}

std::string b64(std::string_view bytes) { return base64_encode(bytes); }

TEST(UpdateFeed, AttackTable) {
    FeedMaker maker;
    ASSERT_TRUE(maker.key.valid());
    testing::Ed25519Key other;
    ASSERT_TRUE(other.valid());
    const std::string key = maker.release_key();

    struct Case {
        const char* name;
        std::function<std::string(FeedMaker&)> feed;  // may change the release before signing
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"a valid newer release", [](FeedMaker& m) { return m.feed(); }, "newer"},
        {"tampered payload",
         [](FeedMaker& m) {
             std::string signed_text = m.payload();
             auto signature = m.key.sign_bytes(signed_text);
             m.release["version"] = "9.9.9";
             return FeedMaker::envelope(b64(m.payload()), b64(signature));
         },
         "update signature check failed"},
        {"signed by another key", [&](FeedMaker& m) { return m.feed(&other); }, "update signature check failed"},
        {"another format, even unsigned",
         [](FeedMaker& m) { return FeedMaker::envelope(b64(m.payload()), "", "wex-moor-release-v2"); },
         "unknown update feed format"},
        {"not JSON", [](FeedMaker&) { return std::string("<html>"); }, "update feed is not valid JSON"},
        {"text after the envelope", [](FeedMaker& m) { return m.feed() + " x"; }, "update feed is not valid JSON"},
        {"a member given twice",
         [](FeedMaker& m) {
             std::string feed = m.feed();
             return feed.substr(0, feed.size() - 1) + ",\"format\":\"wex-moor-release-v1\"}";
         },
         "update feed is not valid JSON"},
        {"a signature member that is not text",
         [](FeedMaker& m) { return R"({"format":"wex-moor-release-v1","payload":")" + b64(m.payload()) + R"(","signature":5})"; },
         "update feed is not valid JSON"},
        {"payload not base64",
         [](FeedMaker& m) { return FeedMaker::envelope("@@@", b64(m.key.sign_bytes(m.payload()))); }, "bad payload"},
        {"signature of 63 bytes",
         [](FeedMaker& m) { return FeedMaker::envelope(b64(m.payload()), b64(m.key.sign_bytes(m.payload()).substr(1))); },
         "bad signature"},
        {"signature of 65 bytes",
         [](FeedMaker& m) { return FeedMaker::envelope(b64(m.payload()), b64(m.key.sign_bytes(m.payload()) + "x")); },
         "bad signature"},
        {"blanks and line breaks around the base64 texts",
         [](FeedMaker& m) {
             return FeedMaker::envelope(" \n" + b64(m.payload()) + "\r\n", "\t" + b64(m.key.sign_bytes(m.payload())) + " ");
         },
         "newer"},
        {"signed release data that is not a release",
         [](FeedMaker& m) {
             std::string text = "[1,2]";
             return FeedMaker::envelope(b64(text), b64(m.key.sign_bytes(text)));
         },
         "bad release data"},
        {"a release member given twice",
         [](FeedMaker& m) {
             std::string text = m.payload();
             text = text.substr(0, text.size() - 1) + ",\"arch\":\"x64\"}";
             return FeedMaker::envelope(b64(text), b64(m.key.sign_bytes(text)));
         },
         "bad release data"},
        {"another architecture", [](FeedMaker& m) { m.release["arch"] = "arm64"; return m.feed(); },
         "update is for a different app or platform"},
        {"another platform", [](FeedMaker& m) { m.release["platform"] = "win32"; return m.feed(); },
         "update is for a different app or platform"},
        {"another app", [](FeedMaker& m) { m.release["appId"] = "com.other.app"; return m.feed(); },
         "update is for a different app or platform"},
        {"expired one second ago", [](FeedMaker& m) { m.release["expiresAt"] = "2023-12-31T23:59:59Z"; return m.feed(); },
         "update feed has expired"},
        {"expiring this very second", [](FeedMaker& m) { m.release["expiresAt"] = "2024-01-01T00:00:00Z"; return m.feed(); },
         "newer"},
        {"expiry with fractions", [](FeedMaker& m) { m.release["expiresAt"] = "2030-01-01T00:00:00.250Z"; return m.feed(); },
         "newer"},
        {"expiry with a blank for the T", [](FeedMaker& m) { m.release["expiresAt"] = "2030-01-01 00:00:00Z"; return m.feed(); },
         "bad expiry"},
        {"expiry in month 13", [](FeedMaker& m) { m.release["expiresAt"] = "2030-13-01T00:00:00Z"; return m.feed(); },
         "bad expiry"},
        {"the running version", [](FeedMaker& m) { m.set_version("0.1.26"); return m.feed(); }, "nothing"},
        {"an older version (9 < 26)", [](FeedMaker& m) { m.set_version("0.1.9"); return m.feed(); }, "nothing"},
        {"a newer minor version", [](FeedMaker& m) { m.set_version("0.2.0"); return m.feed(); }, "newer"},
        {"a newer major version", [](FeedMaker& m) { m.set_version("1.0.0"); return m.feed(); }, "newer"},
        {"a version with a suffix", [](FeedMaker& m) { m.set_version("0.1.27-beta"); return m.feed(); }, "bad version"},
        {"no portable build", [](FeedMaker& m) { m.release["portable"] = nullptr; return m.feed(); },
         "release has no portable build"},
        {"a file of 0 bytes", [](FeedMaker& m) { m.release["portable"]["bytes"] = 0; return m.feed(); },
         "release file description is invalid"},
        {"a file over 64 MiB", [](FeedMaker& m) { m.release["portable"]["bytes"] = 67108865; return m.feed(); },
         "release file description is invalid"},
        {"another file name",
         [](FeedMaker& m) { m.release["portable"]["url"] = "evil-portable"; return m.feed(); },
         "release file description is invalid"},
        {"a path in the file name",
         [](FeedMaker& m) { m.release["portable"]["url"] = "../Zephlin-0.1.27-portable"; return m.feed(); },
         "release file description is invalid"},
        {"a digest that is not hexadecimal",
         [](FeedMaker& m) { m.release["portable"]["sha256"] = std::string(64, 'g'); return m.feed(); },
         "release file description is invalid"},
        {"a short digest",
         [](FeedMaker& m) { m.release["portable"]["sha256"] = std::string(63, 'a'); return m.feed(); },
         "release file description is invalid"},
    };
    for (const Case& c : cases) {
        maker.set_version("0.1.27");  // each case starts from the valid release
        EXPECT_EQ(verdict(c.feed(maker), context_for(key)), c.expected) << c.name;
    }
}

TEST(UpdateFeed, RefusesABuiltInKeyThatIsNotOne) {
    FeedMaker maker;
    for (const std::string& key : {std::string("not base64"), b64(std::string(31, 'k'))})
        EXPECT_EQ(verdict(maker.feed(), context_for(key)), "bad built-in key") << key;
}

TEST(UpdateFeed, TheBuiltInKeyIsAReleaseKeyNotATestKey) {
    auto raw = base64_decode_strict(kReleaseKey);
    ASSERT_TRUE(raw && raw->size() == 32);
    // It is a key OpenSSL accepts...
    EVP_PKEY* key = EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr,
                                                reinterpret_cast<const unsigned char*>(raw->data()), raw->size());
    EXPECT_NE(key, nullptr);
    EVP_PKEY_free(key);
    // ...and none of the published example keys (RFC 8032 tests 1-3, SHA(abc)) nor a key of this run.
    for (const char* hex : {"d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a",
                            "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c",
                            "fc51cd8e6218a1a38da47ed00230f0580816ed13ba3303ac5deb911548908025",
                            "ec172b93ad5e563bf4932c70e1245034c35467ef2efd4d64ebf819683467e2bf"}) {
        std::string bytes;
        for (size_t i = 0; i < 64; i += 2) bytes += char(std::stoi(std::string(hex + i, 2), nullptr, 16));
        EXPECT_NE(*raw, bytes) << hex;
    }
    EXPECT_NE(*raw, std::string(32, '\0'));
    FeedMaker maker;
    EXPECT_NE(*raw, maker.key.public_key_bytes());
    // A feed signed by a key of this run does not pass the built-in key.
    EXPECT_EQ(verdict(maker.feed(), context_for(std::string(kReleaseKey))), "update signature check failed");
}

TEST(UpdateFeed, Versions) {
    struct Case {
        const char* text;
        std::optional<Version> expected;
    };
    const Case cases[] = {
        {"0.1.26", Version{0, 1, 26}},
        {" 1.2.3\n", Version{1, 2, 3}},
        {"4294967295.0.0", Version{4294967295u, 0, 0}},
        {"4294967296.0.0", std::nullopt},
        {"1.2", std::nullopt},
        {"1.2.3.4", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"1..3", std::nullopt},
        {"+1.2.3", std::nullopt},
        {"v1.2.3", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(parse_version(c.text), c.expected) << c.text;
    EXPECT_LT(*parse_version("0.1.9"), *parse_version("0.1.26"));
}

TEST(UpdateFeed, Expiry) {
    EXPECT_EQ(parse_expiry("1970-01-01T00:00:00Z"), 0);
    EXPECT_EQ(parse_expiry("2024-01-01T00:00:00Z"), kNow);
    EXPECT_EQ(parse_expiry("2024-01-01T00:00:00.999999Z"), kNow);
    EXPECT_EQ(parse_expiry("1969-12-31T23:59:59Z"), -1);
    // The 31st of a 30-day month is the 1st of the next.
    EXPECT_EQ(parse_expiry("2026-04-31T00:00:00Z"), parse_expiry("2026-05-01T00:00:00Z"));
    EXPECT_EQ(parse_expiry("2016-12-31T23:59:60Z"), parse_expiry("2017-01-01T00:00:00Z"));
    for (const char* bad : {"2024-01-01T00:00:00", "2024-01-01T00:00Z", "2024-00-01T00:00:00Z", "2024-01-32T00:00:00Z",
                            "2024-01-01T24:00:00Z", "2024-01-01T00:60:00Z", "2024-01-01T00:00:61Z",
                            "2024/01/01T00:00:00Z", "20x4-01-01T00:00:00Z"})
        EXPECT_EQ(parse_expiry(bad), std::nullopt) << bad;
}

TEST(UpdateFeed, FeedUrl) {
    const std::string base = "https://service.zephlin.app";
    struct Case {
        std::optional<std::string> variable;
        std::string expected;
    };
    const Case cases[] = {
        {std::nullopt, base + "/latest.json"},
        {base + "/beta/latest.json", base + "/beta/latest.json"},
        {"https://evil.example/latest.json", base + "/latest.json"},
        {"https://service.zephlin.app.evil.example/latest.json", base + "/latest.json"},
        {base + "/latest.txt", base + "/latest.json"},
        {base + "/beta/../latest.json", base + "/latest.json"},
        {base + ".json", base + "/latest.json"},
    };
    for (const Case& c : cases) {
        auto env = [&](const char* name) -> std::optional<std::string> {
            return std::string_view(name) == kFeedVariable ? c.variable : std::nullopt;
        };
        EXPECT_EQ(feed_url(env, base), c.expected) << c.variable.value_or("unset");
    }
    EXPECT_EQ(download_url(base + "/beta/latest.json", "Zephlin-1.0.0-portable"), base + "/beta/Zephlin-1.0.0-portable");
}

}  // namespace
}  // namespace zephlin::update
