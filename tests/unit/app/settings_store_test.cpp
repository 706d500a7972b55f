#include "app/settings_store.h"

#include <cerrno>
#include <deque>
#include <functional>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "app/app_state.h"
#include "base/paths.h"
#include "support/test_support.h"
#include "support/skin_signer.h"

namespace zephlin {
namespace {

using testing::read_text;
using testing::write_text;
using testing::ScopedEnv;
using testing::TempFolder;

// A data folder in a temporary APPDATA, so the update log lands there too.
class SettingsStoreTest : public ::testing::Test {
protected:
    TempFolder temp;
    ScopedEnv appdata{"APPDATA", temp.path().string()};
    std::filesystem::path folder = data_folder();
    std::filesystem::path path = folder / "settings.json";

    void SetUp() override { std::filesystem::create_directories(folder); }
    std::string log() { return read_text(folder / "update.log"); }
    std::filesystem::path sibling(std::string_view suffix) { return path_with_suffix(path, suffix); }
};

TEST(PathWithSuffix, AppendsToTheWholeName) {
    EXPECT_EQ(path_with_suffix("/a/settings.json", ".bak"), std::filesystem::path("/a/settings.json.bak"));
    EXPECT_EQ(path_with_suffix("/a/settings.json", ".bak.tmp"), std::filesystem::path("/a/settings.json.bak.tmp"));
}

TEST_F(SettingsStoreTest, FirstStartUsesDefaultsQuietly) {
    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s, default_settings());
    EXPECT_FALSE(std::filesystem::exists(path));
    EXPECT_FALSE(std::filesystem::exists(sibling(".corrupt")));
    EXPECT_FALSE(std::filesystem::exists(folder / "update.log"));
}

TEST_F(SettingsStoreTest, BadFileWithGoodBackupIsRecovered) {
    const std::string bad = R"({"preset":1,})";
    const std::string good = R"({"preset":5,"catName":"Tom"})";
    write_text(path, bad);
    write_text(sibling(".bak"), good);

    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s.preset, 5u);
    EXPECT_EQ(s.catName, "Tom");
    EXPECT_EQ(read_text(sibling(".corrupt")), bad);
    EXPECT_EQ(read_text(path), good);
    EXPECT_NE(log().find(" v0.1.26 settings.json corrupted; preserved .corrupt and attempting .bak recovery\n"),
              std::string::npos);
}

TEST_F(SettingsStoreTest, BothFilesBadStartsWithDefaultsAndKeepsTheBadFile) {
    write_text(path, "\xEF\xBB\xBF{}");
    write_text(sibling(".bak"), "{\"preset\":1,\"preset\":1}");
    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s, default_settings());
    EXPECT_EQ(read_text(path), "\xEF\xBB\xBF{}");
    EXPECT_EQ(read_text(sibling(".corrupt")), "\xEF\xBB\xBF{}");
    EXPECT_NE(log().find("settings.json corrupted"), std::string::npos);
}

TEST_F(SettingsStoreTest, MissingFileIsRestoredFromBackupWithoutLogLine) {
    write_text(sibling(".bak"), R"({"size":"small"})");
    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s.size, "small");
    EXPECT_EQ(read_text(path), R"({"size":"small"})");
    EXPECT_FALSE(std::filesystem::exists(sibling(".corrupt")));
    EXPECT_FALSE(std::filesystem::exists(folder / "update.log"));
}

TEST_F(SettingsStoreTest, SavingKeepsThePreviousReadableFileAsBackup) {
    Settings first = default_settings();
    first.catName = "One";
    Settings second = default_settings();
    second.catName = "Two";
    ASSERT_TRUE(save_settings(path, first).has_value());
    std::string first_bytes = read_text(path);
    ASSERT_TRUE(save_settings(path, second).has_value());
    EXPECT_EQ(read_text(sibling(".bak")), first_bytes);
    EXPECT_EQ(load_settings(path)->catName, "Two");
    EXPECT_FALSE(std::filesystem::exists(sibling(".tmp")));
    EXPECT_FALSE(std::filesystem::exists(sibling(".bak.tmp")));
}

TEST_F(SettingsStoreTest, SavingOverADamagedFileLeavesTheBackupAlone) {
    write_text(sibling(".bak"), R"({"preset":1})");
    write_text(path, "garbage");
    ASSERT_TRUE(save_settings(path, default_settings()).has_value());
    EXPECT_EQ(read_text(sibling(".bak")), R"({"preset":1})");
    EXPECT_EQ(load_settings(path)->preset, 4u);
}

TEST_F(SettingsStoreTest, SaveWritesAFreshDigestButLeavesTheCallerAlone) {
    Settings s = default_settings();
    s.installId = "install-1";
    s.mysteryBox.stardust = 40;
    s.mysteryBoxSig = "stale";
    ASSERT_TRUE(save_settings(path, s).has_value());
    EXPECT_EQ(s.mysteryBoxSig, "stale");
    auto saved = load_settings(path);
    ASSERT_TRUE(saved.has_value());
    EXPECT_EQ(saved->mysteryBoxSig, mystery_box_signature("install-1", s.mysteryBox));
    // ...so the next start keeps the progress.
    EXPECT_EQ(load_settings_with_recovery(path).mysteryBox.stardust, 40u);
}

// An earlier run's leftovers under the temporary names, a folder and a link
// planted there among them, are skipped: the save takes the next free name and
// never writes through the link.
TEST_F(SettingsStoreTest, TakenTemporaryNamesAreSkipped) {
    write_text(temp.path() / "outside", "untouched");
    std::filesystem::create_directory(sibling(".tmp"));
    std::filesystem::create_symlink(temp.path() / "outside", sibling(".1.tmp"));
    write_text(sibling(".bak.tmp"), "leftover");
    Settings changed = default_settings();
    for (const char* name : {"One", "Two"}) {
        changed.catName = name;
        ASSERT_TRUE(save_settings(path, changed).has_value()) << name;
        EXPECT_EQ(load_settings(path)->catName, name);
    }
    EXPECT_EQ(load_settings(sibling(".bak"))->catName, "One");
    EXPECT_EQ(read_text(temp.path() / "outside"), "untouched");
    EXPECT_EQ(read_text(sibling(".bak.tmp")), "leftover");
    EXPECT_FALSE(std::filesystem::exists(sibling(".2.tmp")));
}

// A settings.json that cannot be read is not damage: whatever it holds
// survives the run, settings come from ".bak", and saves are refused. A FIFO
// or a link to nothing in its place is read without waiting and refused.
TEST_F(SettingsStoreTest, FileThatCannotBeReadIsLeftAloneForTheRun) {
    const std::string good = R"({"preset":5,"catName":"Keep"})";
    const std::string backup = R"({"preset":1,"catName":"Older"})";
    enum class Place { read_error, folder, fifo, dangling_link };
    struct Case {
        const char* name;
        Place place;
    };
    const Case cases[] = {{"read error", Place::read_error},
                          {"folder in its place", Place::folder},
                          {"fifo in its place", Place::fifo},
                          {"link to nothing", Place::dangling_link}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(folder / "update.log");
        const std::filesystem::path file = temp.path() / c.name / "settings.json";
        auto sib = [&](std::string_view suffix) { return path_with_suffix(file, suffix); };
        std::filesystem::create_directories(file.parent_path());
        switch (c.place) {
            case Place::read_error: write_text(file, good); break;
            case Place::folder:
                std::filesystem::create_directories(file);
                write_text(file / "inside", good);
                break;
            case Place::fifo: ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0); break;
            case Place::dangling_link: std::filesystem::create_symlink("gone.json", file); break;
        }
        // Still what the user put there; a FIFO is never opened for reading here.
        auto intact = [&] {
            switch (c.place) {
                case Place::read_error: return read_text(file) == good;
                case Place::folder: return read_text(file / "inside") == good;
                case Place::fifo: return std::filesystem::is_fifo(std::filesystem::symlink_status(file));
                case Place::dangling_link:
                    return std::filesystem::is_symlink(file) && !std::filesystem::exists(file.parent_path() / "gone.json");
            }
            return false;
        };
        write_text(sib(".bak"), backup);
        SettingsFileReader reader = [&](const std::filesystem::path& p) -> std::expected<std::string, FileError> {
            if (c.place == Place::read_error && p == file) return std::unexpected(file_error("read", p, EIO));
            return read_file(p, kMaxSettingsFileBytes);
        };

        Settings s = load_settings_with_recovery(file, reader);
        EXPECT_EQ(s.catName, "Older");
        EXPECT_TRUE(intact());
        EXPECT_FALSE(std::filesystem::exists(sib(".corrupt")));
        EXPECT_EQ(log().find("preserved .corrupt"), std::string::npos);
        EXPECT_NE(log().find("settings.json could not be read"), std::string::npos) << log();

        Settings changed = s;
        changed.catName = "Changed";
        EXPECT_FALSE(save_settings(file, changed).has_value());
        EXPECT_FALSE(save_settings(file, changed).has_value());
        EXPECT_TRUE(intact());
        EXPECT_EQ(read_text(sib(".bak")), backup);
        EXPECT_FALSE(std::filesystem::exists(sib(".tmp")));
        // One log line for the refused saves, not one per attempt.
        std::string text = log();
        std::size_t first = text.find("settings not saved");
        ASSERT_NE(first, std::string::npos) << text;
        EXPECT_EQ(text.find("settings not saved", first + 1), std::string::npos) << text;
    }
}

// Dotfiles kept in a repository: settings.json is a link, and every save
// replaces the file it names (in its own folder) while the link stays.
TEST_F(SettingsStoreTest, LinkedFileIsReadAndSavedThroughTheLink) {
    const std::filesystem::path repo = temp.path() / "dotfiles";
    std::filesystem::create_directories(repo);
    write_text(repo / "settings.json", R"({"catName":"Linked"})");
    std::filesystem::create_symlink(repo / "settings.json", path);

    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s.catName, "Linked");
    for (const char* name : {"First", "Second"}) {
        s.catName = name;
        ASSERT_TRUE(save_settings(path, s).has_value()) << name;
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_EQ(load_settings(repo / "settings.json")->catName, name);
    }
    EXPECT_EQ(load_settings(sibling(".bak"))->catName, "First");  // the backup stays beside the link
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(repo), {}), 1);  // no temporary left there
}

TEST_F(SettingsStoreTest, DamagedFileThatCannotBeKeptAsideIsNotReplaced) {
    const std::string bad = R"({"preset":1,})";
    write_text(path, bad);
    write_text(sibling(".bak"), R"({"catName":"Backup"})");
    std::filesystem::create_directories(sibling(".corrupt") / "occupied");  // the copy cannot land

    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s.catName, "Backup");
    EXPECT_EQ(read_text(path), bad);  // not restored over
    EXPECT_EQ(log().find("preserved .corrupt"), std::string::npos);
    EXPECT_NE(log().find("could not be kept as .corrupt"), std::string::npos) << log();
    EXPECT_FALSE(save_settings(path, s).has_value());
    EXPECT_EQ(read_text(path), bad);
}

TEST_F(SettingsStoreTest, NulTrailerIsDamageAndNeverRotatesOverTheBackup) {
    const std::string nul_trailer("{\"preset\":1}\0garbage\xFF", 21);
    const std::string good = R"({"preset":5})";
    write_text(path, nul_trailer);
    write_text(sibling(".bak"), good);

    EXPECT_FALSE(load_settings(path).has_value());
    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s.preset, 5u);
    EXPECT_EQ(read_text(sibling(".corrupt")), nul_trailer);
    EXPECT_EQ(read_text(path), good);
    ASSERT_TRUE(save_settings(path, s).has_value());
    EXPECT_EQ(read_text(sibling(".bak")), good);
}

TEST_F(SettingsStoreTest, OversizedFileIsRefusedAsDamage) {
    // Sparse: a file just over the cap, never read whole.
    write_text(path, "");
    std::filesystem::resize_file(path, kMaxSettingsFileBytes + 1);
    write_text(sibling(".bak"), R"({"size":"small"})");

    Settings s = load_settings_with_recovery(path);
    EXPECT_EQ(s.size, "small");
    EXPECT_EQ(std::filesystem::file_size(sibling(".corrupt")), kMaxSettingsFileBytes + 1);  // moved aside whole
    EXPECT_NE(log().find("settings.json corrupted"), std::string::npos);
    EXPECT_EQ(read_text(path), R"({"size":"small"})");

    // Nor is a huge file ever taken as the backup.
    std::filesystem::resize_file(path, kMaxSettingsFileBytes + 1);
    ASSERT_TRUE(save_settings(path, s).has_value());
    EXPECT_EQ(read_text(sibling(".bak")), R"({"size":"small"})");
}

// A file that went bad during the run: reading it now fails with EIO (a link
// to /proc/self/mem, whose first page is never mapped). The save leaves it be.
TEST_F(SettingsStoreTest, SaveNeverReplacesAFileThatCannotBeReadNow) {
    ASSERT_TRUE(save_settings(path, default_settings()).has_value());
    std::filesystem::remove(path);
    std::filesystem::create_symlink("/proc/self/mem", path);
    ASSERT_FALSE(read_file(path).has_value());
    EXPECT_FALSE(save_settings(path, default_settings()).has_value());
    EXPECT_TRUE(std::filesystem::is_symlink(path));
    EXPECT_FALSE(std::filesystem::exists(sibling(".tmp")));
    EXPECT_NE(log().find("settings not saved"), std::string::npos);
}

// A write that fails half-way (a full disk; here a file size limit, EFBIG)
// leaves no temporary file and the old settings; a run of failures logs once.
TEST_F(SettingsStoreTest, FailedWriteLeavesNoTemporaryFileAndLogsOncePerRunOfFailures) {
    ASSERT_TRUE(save_settings(path, default_settings()).has_value());
    const std::string before = read_text(path);
    Settings changed = default_settings();
    changed.catName = std::string(8192, 'f');  // past the limit; the log lines are not
    auto count = [&](std::string_view what) {
        std::string text = log();
        std::size_t n = 0;
        for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    };
    auto no_temporary_file = [&] {
        for (const auto& entry : std::filesystem::directory_iterator(folder)) {
            const std::string name = entry.path().filename().string();
            if (name.ends_with(".tmp")) return false;
        }
        return true;
    };
    {
        testing::FileSizeLimit full(4096);
        for (int attempt = 0; attempt < 2; ++attempt) {
            auto saved = save_settings(path, changed);
            ASSERT_FALSE(saved.has_value());
            EXPECT_EQ(saved.error().code, EFBIG);
            EXPECT_TRUE(no_temporary_file());
            EXPECT_EQ(read_text(path), before);
        }
    }
    EXPECT_EQ(count("settings not saved"), 1u) << log();
    EXPECT_NE(log().find("File too large"), std::string::npos);

    // A success ends the run of failures; the next failure is logged again.
    ASSERT_TRUE(save_settings(path, changed).has_value());
    {
        testing::FileSizeLimit full(4096);
        EXPECT_FALSE(save_settings(path, changed).has_value());
    }
    EXPECT_EQ(count("settings not saved"), 2u);
}

TEST_F(SettingsStoreTest, SaveCreatesMissingFolders) {
    std::filesystem::path nested = temp.path() / "a" / "b" / "settings.json";
    ASSERT_TRUE(save_settings(nested, default_settings()).has_value());
    EXPECT_EQ(read_text(nested).substr(0, 12), R"({"preset":4,)");
}

// ---- Normalisation at load --------------------------------------------------

class SettingsNormalisationTest : public SettingsStoreTest {
protected:
    testing::SkinSigner signer;
    Settings load(std::string_view text) {
        write_text(path, text);
        return load_settings_with_recovery(path);
    }
};

TEST_F(SettingsNormalisationTest, SizesPresetsAndObsOnly) {
    struct Case {
        std::string text;
        std::string size;
        uint64_t preset;
        bool obs_only;
    };
    for (const Case& c : {Case{R"({"size":"Large","preset":2})", "large", 4, false},
                          Case{R"({"size":"xs","preset":6})", "xs", 6, false},
                          Case{R"({"size":"medium","preset":0})", "medium", 0, false},
                          Case{R"({"size":"huge","preset":7})", "large", 4, false},
                          Case{R"({"obs_enabled":false,"obs_only":true})", "large", 4, false},
                          Case{R"({"obs_enabled":true,"obs_only":true})", "large", 4, true}}) {
        Settings s = load(c.text);
        EXPECT_EQ(s.size, c.size) << c.text;
        EXPECT_EQ(s.preset, c.preset) << c.text;
        EXPECT_EQ(s.obs_only, c.obs_only) << c.text;
    }
}

TEST_F(SettingsNormalisationTest, UnverifiedSkinsStayStoredButAreNeverWorn) {
    SkinEnvelope a = signer.envelope(testing::skin_json("sk_a"));
    SkinEnvelope b = signer.envelope(testing::skin_json("sk_b"));
    SkinEnvelope c = signer.envelope(testing::skin_json("sk_c"));
    SkinEnvelope forged = b;
    forged.signature = a.signature;
    Settings s = default_settings();
    s.customSkins = {a, forged, c, b};
    s.activeSkin = "sk_c";
    write_text(path, write_settings(s));
    Settings loaded = load_settings_with_recovery(path);
    // A build with another key must not erase installed skins: the forged entry stays.
    EXPECT_EQ(loaded.customSkins, (std::vector<SkinEnvelope>{a, forged, c, b}));
    EXPECT_EQ(loaded.activeSkin, "sk_c");

    // An active id whose only entry fails verification is cleared.
    s.customSkins = {a, forged};
    s.activeSkin = "sk_b";
    write_text(path, write_settings(s));
    loaded = load_settings_with_recovery(path);
    EXPECT_EQ(loaded.customSkins, (std::vector<SkinEnvelope>{a, forged}));
    EXPECT_FALSE(loaded.activeSkin.has_value());
}

Settings with_signed_box(MysteryBoxState box, std::optional<std::string> install_id = "inst") {
    Settings s = default_settings();
    s.installId = install_id;
    s.mysteryBoxSig = mystery_box_signature(settings_signature_id(s), box);
    s.mysteryBox = std::move(box);
    return s;
}

TEST_F(SettingsNormalisationTest, HandEditedMysteryBoxIsResetWithItsLogLine) {
    MysteryBoxState box;
    box.stardust = 10;
    box.unlocked = {"kb_cream"};
    Settings s = with_signed_box(box);
    s.mysteryBox.stardust = 9999;  // edited by hand after the digest was made
    Settings loaded = load(write_settings(s));
    EXPECT_EQ(loaded.mysteryBox, MysteryBoxState{});
    EXPECT_FALSE(loaded.mysteryBoxSig.has_value());
    EXPECT_NE(log().find(" v0.1.26 settings.json mysteryBox signature missing or invalid; resetting mystery box state\n"),
              std::string::npos);
}

TEST_F(SettingsNormalisationTest, DigestChecks) {
    MysteryBoxState box;
    box.boxesEarned = 3;
    struct Case {
        const char* name;
        Settings settings;
        bool kept;
    };
    Settings upper = with_signed_box(box);
    for (char& c : *upper.mysteryBoxSig) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    Settings missing = with_signed_box(box);
    missing.mysteryBoxSig.reset();
    Settings other_id = with_signed_box(box);
    other_id.installId = "someone-else";
    Settings device_id = with_signed_box(box, std::nullopt);
    Settings default_box = default_settings();
    default_box.mysteryBoxSig = "anything";
    for (const Case& c : {Case{"matching", with_signed_box(box), true}, Case{"upper_case", upper, false},
                          Case{"missing", missing, false}, Case{"changed_install_id", other_id, false},
                          Case{"empty_id", device_id, true}, Case{"default_state_needs_none", default_box, true}}) {
        Settings loaded = load(write_settings(c.settings));
        EXPECT_EQ(loaded.mysteryBox == c.settings.mysteryBox, c.kept) << c.name;
    }
    // A default state is accepted without a digest and without a log line.
    std::filesystem::remove(folder / "update.log");
    load(write_settings(default_settings()));
    EXPECT_FALSE(std::filesystem::exists(folder / "update.log"));
}

TEST_F(SettingsNormalisationTest, SignedBoxIsRepaired) {
    MysteryBoxState box;
    box.unlocked = {"kb_cream", "nope", "kb_cream", "shades", "halo"};
    box.equipped = {{"keyboard", "kb_cream"}, {"headTop", "shades"}, {"face", "blush"}, {"tailTip", "halo"},
                    {"skin", "skin_star"}};
    box.pendingBoxes = 500;
    box.nextMilestone = 0;
    box.boxesEarned = 1;
    Settings loaded = load(write_settings(with_signed_box(box)));
    EXPECT_EQ(loaded.mysteryBox.unlocked, (std::vector<std::string>{"kb_cream", "shades", "halo"}));
    EXPECT_EQ(loaded.mysteryBox.equipped, (std::map<std::string, std::string>{{"keyboard", "kb_cream"}}));
    EXPECT_EQ(loaded.mysteryBox.pendingBoxes, 99u);
    EXPECT_EQ(loaded.mysteryBox.nextMilestone, 1000u);
}

// ---- Savers -------------------------------------------------------------------

class SaverTest : public SettingsStoreTest {
protected:
    std::shared_ptr<AppState> state;
    void SetUp() override {
        SettingsStoreTest::SetUp();
        state = std::make_shared<AppState>(path, folder / "activity.json", "https://example.invalid", std::nullopt,
                                           default_settings());
    }
};

// The interleaving that used to lose data: a saver copies the live settings,
// a command changes and saves them, then the saver's older copy lands.
TEST_F(SaverTest, AnOlderCopyNeverReplacesANewerSave) {
    {
        auto live = state->shared_settings->write();
        live->x = 100.0;
    }
    Settings saver_copy = state->shared_settings->snapshot();  // debounced saver, step 3

    {
        auto live = state->shared_settings->write();  // settings setter
        live->opacity = 0.5;
        ASSERT_TRUE(save_settings(state->settings_path, *live).has_value());
    }
    ASSERT_TRUE(save_settings(state->settings_path, saver_copy).has_value());  // lands late

    auto on_disk = load_settings(path);
    ASSERT_TRUE(on_disk.has_value());
    EXPECT_EQ(on_disk->opacity, 0.5);
    EXPECT_EQ(on_disk->x, 100.0);

    // Same for the one-shot saver started with a copy before a newer save.
    Settings box_copy = state->shared_settings->snapshot();
    box_copy.mysteryBox.pendingBoxes = 1;
    {
        auto live = state->shared_settings->write();
        live->mysteryBox.pendingBoxes = 1;
        live->catName = "Later";
        save_settings_quiet(state->settings_path, *live);
    }
    std::thread([&] { save_settings_once(state->settings_path, box_copy); }).join();
    EXPECT_EQ(load_settings(path)->catName, "Later");
}

TEST_F(SaverTest, CopySavedThenInstalledStaysNewest) {
    Settings earlier = state->shared_settings->snapshot();
    {
        auto live = state->shared_settings->write();
        Settings copy = *live;
        copy.catFishEnabled = false;
        ASSERT_TRUE(save_settings(path, copy).has_value());
        *live = copy;
    }
    save_settings_quiet(path, earlier);
    EXPECT_FALSE(load_settings(path)->catFishEnabled);
    // Revisions only grow, also across a wholesale assignment.
    uint64_t before = state->shared_settings->snapshot().revision.value;
    {
        auto live = state->shared_settings->write();
        *live = default_settings();
    }
    EXPECT_GT(state->shared_settings->snapshot().revision.value, before);
}

// Scripted request arrivals: each wait answers the next entry.
class ScriptedRequests : public SaveRequestSource {
public:
    ScriptedRequests(std::deque<Next> script, std::function<void()> on_wait = {})
        : script_(std::move(script)), on_wait_(std::move(on_wait)) {}
    Next wait(std::optional<std::chrono::milliseconds> limit) override {
        limits.push_back(limit);
        if (on_wait_) on_wait_();
        if (script_.empty()) return Next::closed;
        Next next = script_.front();
        script_.pop_front();
        return next;
    }
    std::vector<std::optional<std::chrono::milliseconds>> limits;

private:
    std::deque<Next> script_;
    std::function<void()> on_wait_;
};

using Next = SaveRequestSource::Next;

TEST_F(SaverTest, ABurstOfRequestsGivesOneSaveAfterTheQuietPeriod) {
    std::deque<Next> script(10, Next::request);  // ten positions during a drag
    script.push_back(Next::quiet);                // then 400 ms without one
    int saves_seen = 0;
    ScriptedRequests requests(std::move(script), [&] {
        if (std::filesystem::exists(path)) ++saves_seen;
    });
    {
        auto live = state->shared_settings->write();
        live->x = 42.0;
    }
    settings_saver_loop(requests, *state);

    EXPECT_EQ(load_settings(path)->x, 42.0);
    // The first wait has no limit; each later one is the quiet period.
    ASSERT_EQ(requests.limits.size(), 12u);
    EXPECT_FALSE(requests.limits[0].has_value());
    for (std::size_t i = 1; i < 11; ++i) EXPECT_EQ(requests.limits[i], kSaveQuietPeriod);
    // Nothing was written before the quiet period ended; the last wait (after
    // the save) found the channel closed.
    EXPECT_EQ(saves_seen, 1);
}

TEST_F(SaverTest, ARequestDuringShutdownIsSavedThenTheSaverEnds) {
    state->shutting_down = true;
    ScriptedRequests requests({Next::request, Next::quiet, Next::request, Next::quiet});
    settings_saver_loop(requests, *state);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(requests.limits.size(), 2u);  // ended right after the first save
}

TEST_F(SaverTest, ClosingDuringTheQuietPeriodStillSaves) {
    ScriptedRequests requests({Next::request, Next::closed});
    settings_saver_loop(requests, *state);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(requests.limits.size(), 3u);
}

TEST_F(SaverTest, RealChannelEndsWhenClosed) {
    SaveChannel channel;
    channel.send(SaveRequest{});
    channel.close();
    settings_saver_loop(channel, *state);
    EXPECT_TRUE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace zephlin
