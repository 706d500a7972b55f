#pragma once
// The pages, scripts, styles, images and sounds the windows show, compiled
// into the program from web/ (all but web/dev/), each file held as one brotli
// stream and decompressed per request. Nothing is read from disk to show a
// page. The table is constant: any number of threads may read it at once.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace zephlin {

struct AssetEntry {
    std::string_view path;        // "/index.html", "/sprites/tabby-strut.png"
    std::string_view compressed;  // one brotli stream (22-bit window)
    std::size_t size;             // bytes once decompressed
};

class AssetTable {
public:
    AssetTable() = default;
    // `entries` sorted by path in byte order, paths unique; `script_hashes`
    // holds one "'sha256-<base64>'" per ".js"/".mjs" entry, in entry order.
    // The table refers to the data, it does not copy it.
    AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes);

    // The asset's bytes for a key path ("/index.html"), or nothing.
    std::optional<std::string> get(std::string_view key_path) const;
    bool contains(std::string_view key_path) const;
    std::size_t size() const { return entries_.size(); }

    // Every asset in path order, still compressed.
    std::span<const AssetEntry> entries() const { return entries_; }
    std::vector<std::string_view> paths() const;

    // Content-security-policy hashes of the scripts, "'sha256-…'" each. No
    // policy is configured, so nothing uses them yet.
    std::span<const std::string_view> script_hashes() const { return script_hashes_; }

private:
    const AssetEntry* find(std::string_view key_path) const;

    std::span<const AssetEntry> entries_;
    std::span<const std::string_view> script_hashes_;
};

// The table built from web/ at compile time.
const AssetTable& embedded_assets();

// "'sha256-" + base64(SHA-256 of the script with CR LF turned into LF) + "'".
std::string script_hash(std::string_view script);

struct AssetResponse {
    int status;
    std::string content_type;
    std::string body;
};

// Answers one page request on our asset origin. `request_path` is the
// request's path (a whole URL is accepted too; scheme and host are dropped).
// Query and fragment are dropped, the path is decoded, and the asset is taken
// from the first of: the path, path + ".html", path + "/index.html",
// "index.html". When not even the main page exists: 500, "text/plain",
// "asset not found: <path>". The shell adds Access-Control-Allow-Origin.
AssetResponse serve_asset(const AssetTable& table, std::string_view request_path);

// The content type for a request path and the bytes served for it.
std::string asset_content_type(std::string_view request_path, std::string_view content);

}  // namespace zephlin
