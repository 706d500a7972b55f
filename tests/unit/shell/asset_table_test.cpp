#include "shell/asset_table.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "base/base64.h"
#include "base/crypto.h"

namespace zephlin::asset_fixture {
// Built by the same generator from tests/unit/shell/asset_table_fixture/.
const AssetTable& asset_table();
}  // namespace zephlin::asset_fixture

namespace zephlin {
namespace {

const std::filesystem::path kSource = ZEPHLIN_SOURCE_DIR;
const std::filesystem::path kFixture = kSource / "tests/unit/shell/asset_table_fixture";

std::string file_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Every file of `root` (but `excluded`) and every file of `built`, under its
// own key, is in `table` with the same bytes, and the table holds nothing else.
void expect_round_trip(const AssetTable& table, const std::filesystem::path& root, std::string_view excluded,
                       const std::map<std::string, std::filesystem::path>& built = {}) {
    std::map<std::string, std::filesystem::path> on_disk = built;
    if (std::filesystem::exists(root))
        for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
            if (!entry.is_regular_file()) continue;
            std::string key = std::string("/").append(entry.path().lexically_relative(root).generic_string());
            if (!excluded.empty() && key.starts_with(excluded)) continue;
            EXPECT_TRUE(on_disk.emplace(key, entry.path()).second) << key << " is both in the folder and built";
        }
    std::set<std::string> keys;
    for (const auto& [key, file] : on_disk) {
        keys.insert(key);
        ASSERT_TRUE(std::filesystem::is_regular_file(file)) << file;
        auto stored = table.get(key);
        ASSERT_TRUE(stored.has_value()) << key;
        EXPECT_TRUE(*stored == file_bytes(file)) << key << " differs from " << file;
    }
    auto paths = table.paths();
    EXPECT_EQ(std::set<std::string>(paths.begin(), paths.end()), keys);
}

// The key caps' face, installed from npm, is embedded with its licence.
const std::filesystem::path kFont = kSource / "tools/fonts/node_modules/@fontsource/space-grotesk";

TEST(AssetTable, EveryWebFileAndTheJoinedEngineRoundTripByteForByte) {
    expect_round_trip(embedded_assets(), kSource / "web", "/dev/",
                      {{"/cat.js", ZEPHLIN_BUILT_CAT_JS},
                       {"/fonts/space-grotesk-latin-700.woff2", kFont / "files/space-grotesk-latin-700-normal.woff2"},
                       {"/fonts/SPACE-GROTESK-OFL.txt", kFont / "LICENSE"}});
}

TEST(AssetTable, TheFontTravelsWithItsOpenFontLicence) {
    auto face = embedded_assets().get("/fonts/space-grotesk-latin-700.woff2");
    auto licence = embedded_assets().get("/fonts/SPACE-GROTESK-OFL.txt");
    ASSERT_TRUE(face.has_value() && licence.has_value());
    EXPECT_TRUE(face->starts_with("wOF2"));
    EXPECT_NE(licence->find("SIL Open Font License, Version 1.1"), std::string::npos);
}

// The joined engine is rebuilt from the sources this tree holds now: each one
// appears in it, in name order.
TEST(AssetTable, TheJoinedEngineHoldsEveryCurrentSource) {
    auto cat = embedded_assets().get("/cat.js");
    ASSERT_TRUE(cat.has_value());
    std::vector<std::filesystem::path> sources;
    for (const auto& entry : std::filesystem::directory_iterator(kSource / "web/dev/engine"))
        if (entry.path().extension() == ".js") sources.push_back(entry.path());
    std::sort(sources.begin(), sources.end());
    ASSERT_FALSE(sources.empty());
    std::size_t at = 0;
    for (const auto& source : sources) {
        std::string text = file_bytes(source);
        while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
        std::size_t found = cat->find("// ---- " + source.filename().string() + "\n" + text + "\n", at);
        ASSERT_NE(found, std::string::npos) << source << " is not in /cat.js as it is now";
        at = found + text.size();
    }
}

TEST(AssetTable, FixtureRoundTripsIncludingIncompressibleAndEmptyFiles) {
    const AssetTable& table = asset_fixture::asset_table();
    expect_round_trip(table, kFixture, "");
    EXPECT_EQ(table.size(), 10u);
    EXPECT_EQ(table.get("/empty.css"), "");
}

TEST(AssetTable, OnlyExactPathsAreFound) {
    const AssetTable& table = asset_fixture::asset_table();
    const char* absent[] = {"/index.htm", "/index.html ", "index.html", "/INDEX.html", "/sprites", "/sprites/",
                            "/sprites/cat.png/", "", "/zzz"};
    for (const char* key : absent) {
        EXPECT_FALSE(table.get(key).has_value()) << key;
        EXPECT_FALSE(table.contains(key)) << key;
    }
    EXPECT_TRUE(table.contains("/sprites/cat.png"));
}

TEST(AssetTable, ScriptHashesCoverEveryScript) {
    const AssetTable& table = asset_fixture::asset_table();
    std::vector<std::string> expected;
    for (std::string_view path : table.paths())
        if (path.ends_with(".js") || path.ends_with(".mjs")) expected.push_back(script_hash(*table.get(path)));
    std::vector<std::string> actual(table.script_hashes().begin(), table.script_hashes().end());
    EXPECT_EQ(actual, expected);
    ASSERT_EQ(actual.size(), 2u);

    // CR LF counts as LF; a lone CR stays.
    std::string script = file_bytes(kFixture / "app.js");
    std::string lf = "window.App = {};\nwindow.App.ready = true;\n// lone \r stays\n";
    auto digest = sha256(lf);
    std::string b64 = base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size()));
    EXPECT_EQ(script_hash(script), "'sha256-" + b64 + "'");
    EXPECT_EQ(script_hash(script).size(), 53u);
    EXPECT_NE(script_hash(script), script_hash(script + "\r"));

    for (std::string_view hash : embedded_assets().script_hashes()) EXPECT_EQ(hash.size(), 53u);
}

TEST(ServeAsset, RequestsAndTheirAnswers) {
    const AssetTable& table = asset_fixture::asset_table();
    const std::string index = file_bytes(kFixture / "index.html");
    struct Case {
        const char* request;
        std::string body;
        const char* type;
    };
    const Case cases[] = {
        {"/", index, "text/html"},
        {"", index, "text/html"},
        {"/index.html", index, "text/html"},
        {"/settings", file_bytes(kFixture / "settings.html"), "text/html"},
        {"/settings/", file_bytes(kFixture / "settings.html"), "text/html"},
        {"/docs", file_bytes(kFixture / "docs/index.html"), "text/html"},
        {"/sprites/cat.png?v=3#frame", file_bytes(kFixture / "sprites/cat.png"), "image/png"},
        {"/sprites/cat.png#frame?v=3", file_bytes(kFixture / "sprites/cat.png"), "image/png"},
        {"/sprites\\cat.png", file_bytes(kFixture / "sprites/cat.png"), "image/png"},
        {"//sprites/./cat.png", file_bytes(kFixture / "sprites/cat.png"), "image/png"},
        {"zephlin://localhost/sprites/cat.png?x", file_bytes(kFixture / "sprites/cat.png"), "image/png"},
        {"http://zephlin.localhost/app.js", file_bytes(kFixture / "app.js"), "text/javascript"},
        {"zephlin://localhost?to=/app.js", index, "text/html"},
        {"/settings?from=http://example.com/x", file_bytes(kFixture / "settings.html"), "text/html"},
        {"/lib.mjs", file_bytes(kFixture / "lib.mjs"), "text/javascript"},
        {"/space%20name.txt", file_bytes(kFixture / "space name.txt"), "text/plain"},
        {"/purr.wav", file_bytes(kFixture / "purr.wav"), "audio/x-wav"},
        {"/noise.bin", file_bytes(kFixture / "noise.bin"), "application/octet-stream"},
        {"/empty.css", "", "text/css"},
        // Not in the table: the main page, typed by the request's extension.
        {"/sprites/missing.png", index, "text/html"},
        {"/missing.css", index, "text/css"},
        {"/missing.JSON", index, "application/json"},
        {"/%zz%4", index, "text/html"},
    };
    for (const Case& c : cases) {
        AssetResponse r = serve_asset(table, c.request);
        EXPECT_EQ(r.status, 200) << c.request;
        EXPECT_EQ(r.content_type, c.type) << c.request;
        EXPECT_TRUE(r.body == c.body) << c.request;
    }
}

TEST(ServeAsset, NoMainPageIsAServerError) {
    AssetTable empty;
    AssetResponse root = serve_asset(empty, "/");
    EXPECT_EQ(root.status, 500);
    EXPECT_EQ(root.content_type, "text/plain");
    EXPECT_EQ(root.body, "asset not found: index.html");
    EXPECT_EQ(serve_asset(empty, "/sprites/x.png?y").body, "asset not found: sprites/x.png");
    // Invalid UTF-8 after decoding turns into U+FFFD.
    EXPECT_EQ(serve_asset(empty, "/a%FFb").body, "asset not found: a\xEF\xBF\xBD" "b");
}

TEST(ServeAsset, ContentTypeByExtensionThenSignature) {
    const std::string png = "\x89PNG\r\n\x1A\nrest";
    const std::string wav = std::string("RIFF\x10\0\0\0WAVEfmt ", 16);
    struct Case {
        const char* path;
        std::string content;
        const char* type;
    };
    const Case cases[] = {
        {"a.CSS", png, "text/css"},  // text types win over the content
        {"a.less", "", "text/css"},
        {"a.csv", "", "text/csv"},
        {"a.svg", "<svg/>", "image/svg+xml"},
        {"a.jsonld", "", "application/ld+json"},
        {"a.txt", png, "text/plain"},
        {"a.dat", png, "image/png"},  // then the signature
        {"a.ico", wav, "audio/x-wav"},
        {"a.ico", "", "image/vnd.microsoft.icon"},  // then the extension again
        {"a.mp4", "", "video/mp4"},
        {"a.rtf", "", "application/rtf"},
        {"a.bin", "x", "application/octet-stream"},
        {"a.woff", "", "text/html"},
        {"noextension", "", "text/html"},
        {"dir.v2/file", "", "text/html"},
    };
    for (const Case& c : cases) EXPECT_EQ(asset_content_type(c.path, c.content), c.type) << c.path;
}

TEST(AssetTable, ReadableFromManyThreadsAtOnce) {
    const AssetTable& table = asset_fixture::asset_table();
    const std::string expected = file_bytes(kFixture / "noise.bin");
    std::vector<std::thread> readers;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < 50; ++i)
                if (serve_asset(table, "/noise.bin").body != expected) ++mismatches;
        });
    for (auto& r : readers) r.join();
    EXPECT_EQ(mismatches.load(), 0);
}

}  // namespace
}  // namespace zephlin
