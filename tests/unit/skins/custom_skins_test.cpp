#include "skins/custom_skins.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "app/fake_app.h"
#include "app/settings_store.h"
#include "app/shared_settings.h"
#include "app/texts.h"
#include "skins/presets.h"
#include "support/skin_signer.h"
#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::skin_json;

class InstallSkinTest : public ::testing::Test {
protected:
    testing::TempFolder dir;
    testing::SkinSigner signer;
    std::shared_ptr<AppState> state = std::make_shared<AppState>(
        dir.path() / "settings.json", dir.path() / "activity.json", "https://example.invalid", std::nullopt,
        default_settings());
    testing::FakeApp app;

    void SetUp() override { app.state = state; }
    SkinEnvelope envelope(std::string_view id, std::string_view extra = "") {
        return signer.envelope(skin_json(id, extra));
    }
    std::vector<std::string> stored_ids() {
        std::vector<std::string> ids;
        for (auto& e : state->shared_settings->snapshot().customSkins) {
            auto skin = verify_skin_envelope(e);
            ids.push_back(skin ? skin->id : "?");
        }
        return ids;
    }
};

TEST_F(InstallSkinTest, ReplacesTheSameIdWearsItSavesAndTellsThePagesAndTray) {
    ASSERT_TRUE(install_skin(app, *state, envelope("sk_a")));
    ASSERT_TRUE(install_skin(app, *state, envelope("sk_b")));
    app.calls.clear();
    auto again = install_skin(app, *state, envelope("sk_a", R"("whiteFace":1)"));
    ASSERT_TRUE(again) << again.error();
    EXPECT_EQ(again->whiteFace, 1);
    EXPECT_EQ(stored_ids(), (std::vector<std::string>{"sk_b", "sk_a"}));
    EXPECT_EQ(state->shared_settings->snapshot().activeSkin, "sk_a");

    ASSERT_GE(app.calls.size(), 2u);
    EXPECT_EQ(app.calls[0], "emit skin " + serialize_skin(*again));
    EXPECT_EQ(app.calls[1], "tray rebuild");
    auto on_disk = load_settings_with_recovery(state->settings_path);
    EXPECT_EQ(on_disk.activeSkin, "sk_a");
    EXPECT_EQ(on_disk.customSkins.size(), 2u);
}

TEST_F(InstallSkinTest, KeepsAtMost64DroppingTheOldest) {
    for (int i = 0; i < 65; ++i) ASSERT_TRUE(install_skin(app, *state, envelope("sk_" + std::to_string(i))));
    auto ids = stored_ids();
    ASSERT_EQ(ids.size(), 64u);
    EXPECT_EQ(ids.front(), "sk_1");
    EXPECT_EQ(ids.back(), "sk_64");
}

TEST_F(InstallSkinTest, AFailedInstallChangesNothing) {
    ASSERT_TRUE(install_skin(app, *state, envelope("sk_a")));
    state->shared_settings->write()->preset = 5;
    Settings before = state->shared_settings->snapshot();
    app.calls.clear();
    SkinEnvelope forged = envelope("sk_b");
    forged.signature = envelope("sk_c").signature;
    auto r = install_skin(app, *state, forged);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "signature check failed");
    EXPECT_EQ(state->shared_settings->snapshot(), before);
    EXPECT_TRUE(app.calls.empty());
}

TEST_F(InstallSkinTest, EntriesThatNoLongerVerifyAreKeptAndCountTowardsTheCap) {
    SkinEnvelope foreign = envelope("sk_old");
    foreign.signature = envelope("sk_other").signature;  // as if signed with another key
    Settings s = state->shared_settings->snapshot();
    s.customSkins = {foreign, envelope("sk_a"), envelope("sk_a", R"("whiteFace":1)")};
    *state->shared_settings->write() = s;

    ASSERT_TRUE(install_skin(app, *state, envelope("sk_a", R"("whiteFace":2)")));
    auto stored = state->shared_settings->snapshot().customSkins;
    ASSERT_EQ(stored.size(), 2u);  // both verified sk_a entries went
    EXPECT_EQ(stored[0], foreign);

    auto next = stored_skins_after_install(std::vector<SkinEnvelope>(64, foreign), envelope("sk_new"),
                                           *verify_skin_envelope(envelope("sk_new")));
    ASSERT_EQ(next.size(), 64u);
    EXPECT_EQ(next.back(), envelope("sk_new"));
}

TEST_F(InstallSkinTest, AFailedSaveAnswersSaveAndKeepsTheChangeInMemory) {
    std::filesystem::create_directory(state->settings_path);  // a folder where the file should be
    testing::TempFolder data;
    testing::ScopedEnv appdata("APPDATA", data.path().string());
    auto r = install_skin(app, *state, envelope("sk_a"));
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "save");
    EXPECT_EQ(state->shared_settings->snapshot().activeSkin, "sk_a");
    EXPECT_EQ(app.calls.front().rfind("emit skin ", 0), 0u);
}

TEST(BuiltinPresets, SixInIdOrderNamedInTheUiLanguage) {
    auto presets = builtin_presets(native_texts());
    std::vector<uint64_t> ids;
    for (auto& p : presets) ids.push_back(p.id);
    EXPECT_EQ(ids, (std::vector<uint64_t>{0, 1, 3, 4, 5, 6}));
    EXPECT_EQ(presets[0].name, native_texts().preset_soot);
    EXPECT_EQ(presets[5].name, native_texts().preset_golden);
}

}  // namespace
}  // namespace zephlin
