#include "shell/asset_table.h"

#include <algorithm>
#include <array>

#include <brotli/decode.h>

#include "base/ascii.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "base/panic.h"
#include "base/utf8.h"

namespace zephlin {

namespace embedded {
// Defined in the source the build generates from web/.
const AssetTable& asset_table();
}  // namespace embedded

const AssetTable& embedded_assets() { return embedded::asset_table(); }

AssetTable::AssetTable(std::span<const AssetEntry> entries, std::span<const std::string_view> script_hashes)
    : entries_(entries), script_hashes_(script_hashes) {
    // Lookups search this order; a table out of order would miss assets.
    for (std::size_t i = 1; i < entries_.size(); ++i)
        if (!(entries_[i - 1].path < entries_[i].path)) panic("asset table is not sorted by path");
}

// An exact map by binary search over the sorted paths: a perfect hash would
// save a few comparisons per request, which a decompression dwarfs anyway.
const AssetEntry* AssetTable::find(std::string_view key_path) const {
    auto it = std::lower_bound(entries_.begin(), entries_.end(), key_path,
                               [](const AssetEntry& e, std::string_view key) { return e.path < key; });
    if (it == entries_.end() || it->path != key_path) return nullptr;
    return &*it;
}

bool AssetTable::contains(std::string_view key_path) const { return find(key_path) != nullptr; }

std::optional<std::string> AssetTable::get(std::string_view key_path) const {
    const AssetEntry* entry = find(key_path);
    if (entry == nullptr) return std::nullopt;
    std::string out(entry->size, '\0');
    std::size_t decoded = out.size();
    if (BrotliDecoderDecompress(entry->compressed.size(), reinterpret_cast<const uint8_t*>(entry->compressed.data()),
                                &decoded, reinterpret_cast<uint8_t*>(out.data())) != BROTLI_DECODER_RESULT_SUCCESS ||
        decoded != entry->size)
        panic("embedded asset " + std::string(entry->path) + " does not decompress");
    return out;
}

std::vector<std::string_view> AssetTable::paths() const {
    std::vector<std::string_view> out;
    out.reserve(entries_.size());
    for (const AssetEntry& e : entries_) out.push_back(e.path);
    return out;
}

std::string script_hash(std::string_view script) {
    std::string normalised;
    normalised.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
        normalised += script[i];
    }
    auto digest = sha256(normalised);
    return "'sha256-" + base64_encode(std::string_view(reinterpret_cast<const char*>(digest.data()), digest.size())) +
           "'";
}

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// "%41" -> "A"; a "%" without two hex digits stays as it is; bytes that do
// not form UTF-8 become U+FFFD.
std::string percent_decode(std::string_view in) {
    std::string bytes;
    bytes.reserve(in.size());
    for (std::size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '%' && i + 2 < in.size()) {
            int hi = hex_value(in[i + 1]), lo = hex_value(in[i + 2]);
            if (hi >= 0 && lo >= 0) {
                bytes += static_cast<char>(hi * 16 + lo);
                i += 2;
                continue;
            }
        }
        bytes += in[i];
    }
    std::string out;
    out.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        std::size_t n = utf8_sequence_length(std::string_view(bytes).substr(i));
        if (n == 0) {
            out += "\xEF\xBF\xBD";
            ++i;
        } else {
            out.append(bytes, i, n);
            i += n;
        }
    }
    return out;
}

// The table's key for a path: "/" + its components joined by "/", where "\"
// also separates and empty and "." components drop out.
std::string key_form(std::string_view path) {
    std::string key;
    std::size_t start = 0;
    while (start <= path.size()) {
        std::size_t end = path.find_first_of("/\\", start);
        if (end == std::string_view::npos) end = path.size();
        std::string_view part = path.substr(start, end - start);
        if (!part.empty() && part != ".") {
            key += '/';
            key += part;
        }
        start = end + 1;
    }
    return key.empty() ? std::string("/") : key;
}

std::string_view last_dot_piece(std::string_view path) {
    auto dot = path.rfind('.');
    return dot == std::string_view::npos ? path : path.substr(dot + 1);
}

// The type a file's first bytes announce, for the binary kinds a page may load.
std::optional<std::string_view> sniff_content_type(std::string_view content) {
    auto at = [&](std::size_t offset, std::string_view magic) { return content.substr(offset).starts_with(magic); };
    if (at(0, "\x89PNG\r\n\x1A\n")) return "image/png";
    if (at(0, "\xFF\xD8\xFF")) return "image/jpeg";
    if (at(0, "GIF87a") || at(0, "GIF89a")) return "image/gif";
    if (at(0, "RIFF") && at(8, "WEBP")) return "image/webp";
    if (at(0, "RIFF") && at(8, "WAVE")) return "audio/x-wav";
    if (at(0, "OggS")) return "audio/ogg";
    if (at(0, "fLaC")) return "audio/x-flac";
    if (at(0, "ID3")) return "audio/mpeg";
    if (at(0, "wOFF")) return "font/woff";
    if (at(0, "wOF2")) return "font/woff2";
    if (at(0, std::string_view("\x00\x00\x01\x00", 4))) return "image/vnd.microsoft.icon";
    if (at(0, "BM") && content.size() > 14) return "image/bmp";
    if (at(0, "%PDF")) return "application/pdf";
    return std::nullopt;
}

AssetResponse not_found(std::string_view path) {
    return AssetResponse{500, "text/plain", "asset not found: " + std::string(path)};
}

}  // namespace

std::string asset_content_type(std::string_view request_path, std::string_view content) {
    const std::string piece = ascii_lower(last_dot_piece(request_path));
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 12> kText = {{
        {"css", "text/css"},
        {"less", "text/css"},
        {"sass", "text/css"},
        {"styl", "text/css"},
        {"csv", "text/csv"},
        {"html", "text/html"},
        {"js", "text/javascript"},
        {"mjs", "text/javascript"},
        {"json", "application/json"},
        {"jsonld", "application/ld+json"},
        {"svg", "image/svg+xml"},
        {"txt", "text/plain"},
    }};
    for (const auto& [ext, type] : kText)
        if (piece == ext) return std::string(type);
    if (auto sniffed = sniff_content_type(content)) return std::string(*sniffed);
    static constexpr std::array<std::pair<std::string_view, std::string_view>, 4> kOther = {{
        {"bin", "application/octet-stream"},
        {"ico", "image/vnd.microsoft.icon"},
        {"mp4", "video/mp4"},
        {"rtf", "application/rtf"},
    }};
    for (const auto& [ext, type] : kOther)
        if (piece == ext) return std::string(type);
    return "text/html";
}

AssetResponse serve_asset(const AssetTable& table, std::string_view request_path) {
    std::string_view path = request_path;
    // A whole URL: drop the scheme and the host.
    if (auto scheme = path.find("://"); scheme != std::string_view::npos && scheme < path.find_first_of("/?#")) {
        auto end = path.find_first_of("/?#", scheme + 3);
        path = end == std::string_view::npos ? std::string_view() : path.substr(end);
    }
    path = path.substr(0, path.find_first_of("?#"));
    if (path.ends_with('/')) path.remove_suffix(1);

    std::string decoded = percent_decode(path);
    if (decoded.empty()) decoded = "index.html";
    else if (decoded.front() == '/') decoded.erase(0, 1);

    const std::string candidates[] = {decoded, decoded + ".html", decoded + "/index.html", "index.html"};
    for (const std::string& candidate : candidates) {
        if (auto body = table.get(key_form(candidate))) {
            // No content-security policy is configured, so pages go out
            // exactly as stored.
            std::string type = asset_content_type(decoded, *body);
            return AssetResponse{200, std::move(type), std::move(*body)};
        }
    }
    return not_found(decoded);
}

}  // namespace zephlin
