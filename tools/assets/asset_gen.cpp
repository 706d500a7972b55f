// Build step: turns a folder of web files, and files the build made, into a
// C++ source holding the embedded asset table. Every file becomes one brotli
// stream (quality 11, 22-bit window); brotli itself stores a file it cannot
// shrink as uncompressed blocks. Entries are sorted by path in byte order for the
// table's binary search, and every script gets its content-security hash.
//
//   zephlin_asset_gen --root <folder> --list <file of absolute paths>
//                     [--entry <key>=<file>]... --namespace <C++ namespace> --out <source.cpp>
//
// A listed file's key is its path under the root ("/sprites/tabby-strut.png");
// an --entry names its key itself, for a file made elsewhere (the joined
// drawing engine in the build tree is "/cat.js").
// The output defines `const zephlin::AssetTable& <namespace>::asset_table()`.

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <brotli/encode.h>

#include "base/base64.h"
#include <openssl/evp.h>

namespace {

struct Asset {
    std::string key;  // "/sprites/tabby-strut.png"
    std::filesystem::path file;
    std::string bytes;
    std::string compressed;
    std::string hash;  // scripts only
};

bool read_whole(const std::filesystem::path& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::ostringstream buf;
    buf << in.rdbuf();
    out = buf.str();
    return !in.bad();
}

std::string compress(const std::string& bytes) {
    std::size_t size = BrotliEncoderMaxCompressedSize(bytes.size());
    if (size == 0) size = bytes.size() + 1024;
    std::string out(size, '\0');
    if (!BrotliEncoderCompress(BROTLI_MAX_QUALITY, 22, BROTLI_MODE_GENERIC, bytes.size(),
                               reinterpret_cast<const uint8_t*>(bytes.data()), &size,
                               reinterpret_cast<uint8_t*>(out.data())))
        return {};
    out.resize(size);
    return out;
}

std::string script_hash(const std::string& script) {
    std::string normalised;
    normalised.reserve(script.size());
    for (std::size_t i = 0; i < script.size(); ++i) {
        if (script[i] == '\r' && i + 1 < script.size() && script[i + 1] == '\n') continue;
        normalised += script[i];
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(normalised.data(), normalised.size(), digest, &length, EVP_sha256(), nullptr);
    return "'sha256-" + zephlin::base64_encode(std::string_view(reinterpret_cast<char*>(digest), length)) + "'";
}

// A C++ string literal for arbitrary bytes. Octal escapes always take three
// digits, so a following digit is never swallowed.
void append_literal(std::string& out, std::string_view bytes) {
    out += '"';
    std::size_t column = 0;
    for (unsigned char c : bytes) {
        if (column >= 120) {
            out += "\"\n    \"";
            column = 0;
        }
        if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
            out += static_cast<char>(c);
            ++column;
        } else {
            char esc[5];
            std::snprintf(esc, sizeof esc, "\\%03o", c);
            out += esc;
            column += 4;
        }
    }
    out += '"';
}

bool ends_with(const std::string& s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path root, list, out_path;
    std::string ns;
    std::vector<Asset> assets;
    bool bad_args = argc % 2 == 0;
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string_view flag = argv[i];
        std::string_view value = argv[i + 1];
        if (flag == "--root") root = value;
        else if (flag == "--list") list = value;
        else if (flag == "--namespace") ns = value;
        else if (flag == "--out") out_path = value;
        else if (flag == "--entry") {
            std::size_t eq = value.find('=');
            if (eq == std::string_view::npos || eq < 2 || value[0] != '/' || eq + 1 == value.size()) {
                std::cerr << "zephlin_asset_gen: --entry wants /key=file, not " << value << "\n";
                return 2;
            }
            std::filesystem::path file = std::filesystem::absolute(value.substr(eq + 1)).lexically_normal();
            assets.push_back(Asset{std::string(value.substr(0, eq)), file, {}, {}, {}});
        } else bad_args = true;
    }
    if (bad_args || root.empty() || list.empty() || ns.empty() || out_path.empty()) {
        std::cerr << "usage: zephlin_asset_gen --root DIR --list FILE [--entry /KEY=FILE]... --namespace NS "
                     "--out FILE.cpp\n";
        return 2;
    }
    root = std::filesystem::absolute(root).lexically_normal();

    std::ifstream files(list);
    if (!files) {
        std::cerr << "zephlin_asset_gen: cannot read " << list << "\n";
        return 1;
    }
    for (std::string line; std::getline(files, line);) {
        if (line.empty()) continue;
        std::filesystem::path file = std::filesystem::absolute(line).lexically_normal();
        std::filesystem::path rel = file.lexically_relative(root);
        if (rel.empty() || *rel.begin() == "..") {
            std::cerr << "zephlin_asset_gen: " << line << " is not under " << root << "\n";
            return 1;
        }
        assets.push_back(Asset{"/" + rel.generic_string(), file, {}, {}, {}});
    }
    std::sort(assets.begin(), assets.end(), [](const Asset& a, const Asset& b) { return a.key < b.key; });
    for (std::size_t i = 1; i < assets.size(); ++i)
        if (assets[i].key == assets[i - 1].key) {
            std::cerr << "zephlin_asset_gen: " << assets[i].key << " listed twice\n";
            return 1;
        }

    // Quality 11 is slow on the large sounds: compress on every core.
    std::vector<int> failed(assets.size(), 0);
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i = next++; i < assets.size(); i = next++) {
            Asset& a = assets[i];
            if (!read_whole(a.file, a.bytes)) {
                failed[i] = 1;
                continue;
            }
            a.compressed = compress(a.bytes);
            if (a.compressed.empty()) failed[i] = 2;
            if (ends_with(a.key, ".js") || ends_with(a.key, ".mjs")) a.hash = script_hash(a.bytes);
        }
    };
    std::vector<std::thread> workers;
    for (unsigned n = std::max(1u, std::thread::hardware_concurrency()); n > 0; --n) workers.emplace_back(work);
    for (auto& t : workers) t.join();
    for (std::size_t i = 0; i < assets.size(); ++i)
        if (failed[i]) {
            std::cerr << "zephlin_asset_gen: cannot " << (failed[i] == 1 ? "read " : "compress ") << assets[i].file
                      << "\n";
            return 1;
        }

    std::string src;
    src += "// Generated by zephlin_asset_gen from " + root.filename().string() + "/. Do not edit.\n";
    src += "#include <span>\n#include <string_view>\n\n#include \"shell/asset_table.h\"\n\n";
    src += "namespace " + ns + " {\nnamespace {\n\nusing namespace std::string_view_literals;\n\n";
    for (std::size_t i = 0; i < assets.size(); ++i) {
        src += "// " + assets[i].key + "\nconstexpr std::string_view kData" + std::to_string(i) + " = ";
        append_literal(src, assets[i].compressed);
        src += "sv;\n\n";
    }
    std::size_t hashes = 0;
    if (!assets.empty()) {
        src += "constexpr zephlin::AssetEntry kEntries[] = {\n";
        for (std::size_t i = 0; i < assets.size(); ++i) {
            src += "    {";
            append_literal(src, assets[i].key);
            src += "sv, kData" + std::to_string(i) + ", " + std::to_string(assets[i].bytes.size()) + "},\n";
        }
        src += "};\n\n";
        for (const Asset& a : assets) hashes += a.hash.empty() ? 0 : 1;
    }
    if (hashes > 0) {
        src += "constexpr std::string_view kScriptHashes[] = {\n";
        for (const Asset& a : assets)
            if (!a.hash.empty()) src += "    \"" + a.hash + "\"sv,\n";
        src += "};\n\n";
    }
    src += "}  // namespace\n\nconst zephlin::AssetTable& asset_table() {\n";
    src += "    static const zephlin::AssetTable table{";
    src += assets.empty() ? "std::span<const zephlin::AssetEntry>()" : "std::span<const zephlin::AssetEntry>(kEntries)";
    src += ", ";
    src += hashes == 0 ? "std::span<const std::string_view>()" : "std::span<const std::string_view>(kScriptHashes)";
    src += "};\n    return table;\n}\n\n}  // namespace " + ns + "\n";

    std::filesystem::path temp = out_path;
    temp += ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << src;
        if (!out.flush()) {
            std::cerr << "zephlin_asset_gen: cannot write " << temp << "\n";
            return 1;
        }
    }
    std::filesystem::rename(temp, out_path);
    return 0;
}
