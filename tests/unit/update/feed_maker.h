#pragma once
// Signed release feeds for tests, with key pairs made at run time.

#include <string>
#include <string_view>

#include "base/base64.h"
#include "base/crypto.h"
#include "base/json.h"
#include "support/ed25519_key.h"

namespace zephlin::testing {

// A small ELF image standing in for a program file.
inline std::string fake_program(std::string_view tag) { return std::string("\x7f" "ELF", 4) + "\x02\x01\x01" + std::string(tag); }

struct FeedMaker {
    Ed25519Key key;
    std::string program = fake_program("new build");
    Json release = Json::object();

    FeedMaker() { set_version("0.1.27"); }

    // A valid release of `version` whose file is `program`.
    void set_version(const std::string& version) {
        release = {{"appId", "com.zephlin.desktop"},
                   {"platform", "linux"},
                   {"arch", "x64"},
                   {"version", version},
                   {"expiresAt", "2030-01-01T00:00:00Z"},
                   {"portable",
                    {{"url", "Zephlin-" + version + "-portable"},
                     {"bytes", program.size()},
                     {"sha256", sha256_hex(program)}}}};
    }
    void set_program(std::string bytes) {
        program = std::move(bytes);
        release["portable"]["bytes"] = program.size();
        release["portable"]["sha256"] = sha256_hex(program);
    }

    std::string release_key() const { return base64_encode(key.public_key_bytes()); }
    std::string payload() const { return write_compact(release); }

    static std::string envelope(std::string_view payload_b64, std::string_view signature_b64,
                                std::string_view format = "wex-moor-release-v1") {
        RecordWriter w;
        w.add("format", format).add("payload", payload_b64).add("signature", signature_b64);
        return w.finish();
    }
    // The whole feed, signed by `signer` (by default the feed's own key).
    std::string feed(const Ed25519Key* signer = nullptr) const {
        std::string text = payload();
        return envelope(base64_encode(text), base64_encode((signer ? *signer : key).sign_bytes(text)));
    }
};

}  // namespace zephlin::testing
