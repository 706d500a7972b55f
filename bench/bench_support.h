#pragma once
// Shared inputs for the benchmarks: a run-time Ed25519 signer the skin
// verifier is told to trust, and a settings record of a long-time user
// (custom skins, referral history, mystery-box progress).

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "app/settings.h"
#include "base/base64.h"
#include "skins/skin_envelope.h"
// Shared with the unit tests; it needs only OpenSSL.
#include "../tests/unit/support/ed25519_key.h"

namespace zephlin::bench {

// Signs skin envelopes with a key pair made at start-up; while it lives the
// skin verifier trusts its public key.
class SkinSigner {
public:
    SkinSigner() {
        if (!key_.valid()) {
            std::fputs("Ed25519 key generation failed\n", stderr);
            std::abort();
        }
        replace_skin_verification_key(base64_encode(key_.public_key_bytes()));
    }
    ~SkinSigner() { replace_skin_verification_key(""); }
    SkinSigner(const SkinSigner&) = delete;
    SkinSigner& operator=(const SkinSigner&) = delete;

    SkinEnvelope envelope(std::string_view skin_json) const {
        std::string signature = key_.sign_bytes(skin_json);
        if (signature.empty()) {
            std::fputs("signing failed\n", stderr);
            std::abort();
        }
        return SkinEnvelope{std::string(kSkinEnvelopeFormat), base64_encode(skin_json), base64_encode(signature)};
    }

private:
    testing::Ed25519Key key_;
};

// The process-wide signer (the verifier's key is process-wide too).
inline const SkinSigner& signer() {
    static const SkinSigner instance;
    return instance;
}

// A skin as the workshop makes them. `rich` adds a painted grid (about 2 KB),
// region levels and a photo paint, the largest skins people install.
inline std::string skin_json(int n, bool rich) {
    std::string id = "sk_workshop-" + std::to_string(n);
    std::string out = R"({"id":")" + id + R"(","name":"Coat )" + std::to_string(n) +
                      R"(","pattern":"calico","fur":"#c98b4f","stripe":"#5a3a1e","white":"#fbf7ef",)"
                      R"("patch":"#2b2b2b","patch2":"#e0a060","eye":"#7ac943","whiteFace":2,"whiteChest":3,)"
                      R"("whiteFrontLegs":1,"whiteBackLegs":1)";
    if (rich) {
        out += R"(,"regions":{"chest":3,"earL":1,"earR":2,"flankL":1,"headL":2,"tail":3})";
        out += R"(,"grid":{"cells":[)";
        for (int row = 0; row < 16; ++row) {
            if (row != 0) out += ',';
            out += '"';
            for (int col = 0; col < 96; ++col) out += "0123456789abcdef"[(row * 7 + col * 3 + n) % 16];
            out += '"';
        }
        out += R"(],"cols":96,"rows":16})";
        out += R"(,"tortie":{"dark":"#3b2a1a","warm":"#d9822b","warmPercent":40})";
        std::string cue(108, '0');
        for (std::size_t i = 0; i < cue.size(); ++i) cue[i] = "0123456789abcdef"[(i * 5 + n) % 16];
        out += R"(,"photoPaint":{"nose":"#e8a0a0","faceWhite":")" + cue + R"(","faceCopper":")" + cue +
               R"(","faceBars":60,"tailRings":[4,"#332211"],"bib":[20,40,60],"stripes":[4,3,0,5]})";
    }
    return out + "}";
}

// The id of the skin `skin_json(n, ...)` makes.
inline std::string skin_id(int n) { return "sk_workshop-" + std::to_string(n); }

// A long-time user's record: `skins` custom skins (every other one rich), the
// last one worn.
inline Settings realistic_settings(int skins = 8) {
    Settings s = default_settings();
    s.preset = 7;
    s.size = "medium";
    s.showNametag = true;
    s.x = 1412.5;
    s.y = 783.25;
    s.preferred_display = "DP-1";
    for (int i = 0; i < skins; ++i) s.customSkins.push_back(signer().envelope(skin_json(i, i % 2 == 1)));
    if (skins > 0) s.activeSkin = skin_id(skins - 1);
    s.hideSeek = true;
    s.obs_enabled = true;
    s.reminderMinutes = 45;
    s.catName = "Pumpkin";
    s.leaderboardName = "pumpkin-fan";
    s.installId = "5f0c3a9e-8d0b-4c55-9a61-2f4e7b3c9d10";
    s.leaderboardConsentBase = "https://board.zephlin.example";
    s.leaderboardGeneration = 3;
    s.referralCode = "ZPH-7Q4K-MX2C";
    s.referralDeviceId = "dev-91c2e4b7f0a3";
    s.meritCount = 12;
    s.referralLastSeenCount = 11;
    s.referralNudgeLastDay = 20400;
    for (int d = 0; d < 30; ++d) s.referralUseDays.push_back(20370 + d);
    s.referralPets = ReferralPets{20400, 3};
    s.scale = 0.85;
    s.opacity = 0.9;
    s.keyColor = "#ffcc00";
    s.deskColor = "#223344";
    s.mouseColor = "#ff8800";
    s.language = "ja";
    s.autostart = true;
    s.mysteryBox.unlocked = {"skin_star", "kb_mint", "hat_beret", "face_blush", "neck_bell", "tail_bow",
                             "skin_moon", "kb_retro"};
    s.mysteryBox.equipped = {{"face", "face_blush"}, {"headTop", "hat_beret"}, {"skin", "skin_star"}};
    s.mysteryBox.pendingBoxes = 2;
    s.mysteryBox.boxesEarned = 14;
    s.mysteryBox.boxesOpened = 12;
    s.mysteryBox.nextMilestone = 152000;
    s.mysteryBox.stardust = 340;
    s.mysteryBoxSig = std::string(64, 'a');
    return s;
}

}  // namespace zephlin::bench
