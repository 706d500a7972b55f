#include "wallet/wallet.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <limits>

#include "support/test_support.h"

namespace zephlin {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

namespace fs = std::filesystem;

constexpr std::string_view kFull =
    R"({"v":1,"copper":123456,"totalEarnedCopper":200000,"catGoldTickets":2,"fishSilverTickets":3,)"
    R"("fishMysticTickets":4,"starterCatBoxes":5,"starterFishDraws":6,"ugcFreeClaimed":true,)"
    R"("ownedUgcIds":["a1","b2"],"royaltyDay":"2026-12-14","royaltyCopperToday":70,"previewSeeded":true,)"
    R"("updatedAt":1765700000000})";

std::expected<void, std::string> no_change(WalletRecord&) { return {}; }

TEST(WalletFile, RoundTripsEveryMemberInOrder) {
    auto record = parse_wallet(kFull);
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(record->copper, 123456u);
    EXPECT_EQ(record->owned_ugc_ids, (std::vector<std::string>{"a1", "b2"}));
    EXPECT_EQ(serialize_wallet(*record), kFull);
}

TEST(WalletFile, MissingMembersTakeTheirDefaults) {
    auto record = parse_wallet(R"({"copper":9, "updatedAt":5})");
    ASSERT_TRUE(record) << record.error();
    WalletRecord expected;
    expected.copper = 9;
    expected.updated_at = 5;
    EXPECT_EQ(*record, expected);
}

TEST(WalletFile, UnknownMembersAreWrittenBackUnchanged) {
    auto record = parse_wallet(R"({"fishTank":{"z":[1,2.5,"x"],"a":null},"copper":1,"aquarium":-3})");
    ASSERT_TRUE(record) << record.error();
    EXPECT_EQ(serialize_wallet(*record),
              R"({"v":1,"copper":1,"totalEarnedCopper":0,"catGoldTickets":0,"fishSilverTickets":0,)"
              R"("fishMysticTickets":0,"starterCatBoxes":0,"starterFishDraws":0,"ugcFreeClaimed":false,)"
              R"("ownedUgcIds":[],"royaltyDay":"","royaltyCopperToday":0,"previewSeeded":false,"updatedAt":0,)"
              R"("aquarium":-3,"fishTank":{"a":null,"z":[1,2.5,"x"]}})");
}

TEST(WalletFile, RefusesWhatIsNotAWallet) {
    const std::string_view cases[] = {
        R"({"copper":-5})",
        R"({"copper":1.5})",
        R"({"copper":5.0})",
        R"({"copper":18446744073709551616})",
        R"({"copper":"5"})",
        R"({"copper":null})",
        R"({"copper":1,"copper":2})",
        R"({"x":1,"x":2})",
        R"({"v":256})",
        R"({"catGoldTickets":4294967296})",
        R"({"ugcFreeClaimed":1})",
        R"({"ownedUgcIds":["a",3]})",
        R"({"ownedUgcIds":"a"})",
        R"({"royaltyDay":7})",
        R"({"copper":1} x)",
        R"([1,2])",
        "",
        "\xEF\xBB\xBF{}",
        "{\"royaltyDay\":\"\xC3\"}",
    };
    for (auto text : cases) EXPECT_FALSE(parse_wallet(text)) << text;
    EXPECT_TRUE(parse_wallet(" {\"copper\":18446744073709551615}\n\t"));
}

TEST(WalletView, SplitsCopperIntoGoldSilverAndCopper) {
    struct Case {
        uint64_t copper, gold, silver, rem;
    };
    for (auto c : {Case{0, 0, 0, 0}, Case{10000, 1, 0, 0}, Case{99, 0, 0, 99}, Case{123456, 12, 34, 56}}) {
        WalletRecord r;
        r.copper = c.copper;
        WalletView v = wallet_view_of(r);
        EXPECT_EQ(v.gold, c.gold) << c.copper;
        EXPECT_EQ(v.silver, c.silver) << c.copper;
        EXPECT_EQ(v.rem_copper, c.rem) << c.copper;
    }
    auto r = parse_wallet(kFull);
    ASSERT_TRUE(r);
    EXPECT_EQ(wallet_view_json(wallet_view_of(*r)),
              R"({"copper":123456,"gold":12,"silver":34,"remCopper":56,"totalEarnedCopper":200000,)"
              R"("catGoldTickets":2,"fishSilverTickets":3,"fishMysticTickets":4,"starterCatBoxes":5,)"
              R"("starterFishDraws":6,"ugcFreeClaimed":true,"ownedUgcIds":["a1","b2"]})");
}

TEST(WalletLoad, OnlyAMissingFileReadsAsTheDefault) {
    TempFolder dir;
    auto missing = load_wallet(dir.path());
    ASSERT_TRUE(missing);
    EXPECT_EQ(*missing, WalletRecord{});

    write_text(wallet_path(dir.path()), R"({"copper":-5})");
    auto bad = load_wallet_record(dir.path());
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error().kind, WalletError::Kind::damaged);
    EXPECT_FALSE(load_wallet_view(dir.path()));

    EXPECT_TRUE(load_wallet_view(fs::path()));  // no sync folder: the default view

    // A path that cannot be looked at is unreadable, not missing.
    auto blocked = load_wallet_record(dir.path() / "wallet.json" / "sync");
    ASSERT_FALSE(blocked);
    EXPECT_EQ(blocked.error().kind, WalletError::Kind::unreadable);
}

// A link to a wallet is read through; anything else in the wallet's place
// (a FIFO, a folder, a link to nothing) is unreadable, never damage, and read
// without waiting. Only a file too large to be a wallet is damaged.
TEST(WalletLoad, ReadsThroughLinksAndRefusesOtherThingsWithoutBlocking) {
    TempFolder dir;
    fs::path wallet = wallet_path(dir.path());
    write_text(dir.path() / "elsewhere.json", R"({"copper":5})");
    fs::create_symlink(dir.path() / "elsewhere.json", wallet);
    EXPECT_EQ(load_wallet_record(dir.path())->copper, 5u);
    fs::remove(wallet);

    using Make = void (*)(const fs::path&);
    for (Make make : {Make([](const fs::path& w) { ASSERT_EQ(::mkfifo(w.c_str(), 0600), 0); }),
                      Make([](const fs::path& w) { fs::create_directory(w); }),
                      Make([](const fs::path& w) { fs::create_symlink("gone.json", w); })}) {
        make(wallet);
        auto loaded = load_wallet_record(dir.path());
        ASSERT_FALSE(loaded);
        EXPECT_EQ(loaded.error().kind, WalletError::Kind::unreadable) << loaded.error().message;
        fs::remove(wallet);
    }

    std::string huge = R"({"copper":1,"pad":")" + std::string(10 << 20, 'x') + "\"}";
    write_text(wallet, huge);
    EXPECT_EQ(load_wallet_record(dir.path()).error().kind, WalletError::Kind::damaged);
}

TEST(WalletLoad, AnUnreadableFileIsNotEmpty) {
    if (::geteuid() == 0) GTEST_SKIP() << "root reads every file";
    TempFolder dir;
    write_text(wallet_path(dir.path()), R"({"copper":500})");
    fs::permissions(wallet_path(dir.path()), fs::perms::none);
    auto loaded = load_wallet_record(dir.path());
    ASSERT_FALSE(loaded);
    EXPECT_EQ(loaded.error().kind, WalletError::Kind::unreadable);
    // Writers refuse and the balance stays on disk.
    EXPECT_FALSE(update_wallet(dir.path(), no_change));
    fs::permissions(wallet_path(dir.path()), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(read_text(wallet_path(dir.path())), R"({"copper":500})");
}

TEST(WalletSave, RetriesARenameRefusedForPermission) {
    struct Case {
        int refusals, error;
        bool saved;
    };
    for (auto c : {Case{0, EACCES, true}, Case{2, EACCES, true}, Case{3, EACCES, false}, Case{1, EXDEV, false}}) {
        TempFolder dir;
        int calls = 0;
        WalletRename rename = [&](const fs::path& from, const fs::path& to) -> std::expected<void, int> {
            if (++calls <= c.refusals) return std::unexpected(c.error);
            fs::rename(from, to);
            return {};
        };
        WalletRecord r;
        r.copper = 7;
        auto saved = save_wallet(dir.path(), r, rename);
        EXPECT_EQ(saved.has_value(), c.saved) << c.refusals;
        // Nothing but the wallet (when saved) is left: no temporary file.
        std::vector<fs::path> left;
        for (auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename());
        EXPECT_EQ(left, c.saved ? std::vector<fs::path>{"wallet.json"} : std::vector<fs::path>{}) << c.refusals;
    }
}

TEST(WalletUpdate, ChangesTheStoredRecordAndAnswersIt) {
    TempFolder dir;
    fs::path sync = dir.path() / "Zephlin" / "sync";  // created on the first save
    write_text(dir.path() / "placeholder", "");
    auto saved = update_wallet(sync, [](WalletRecord& r) -> std::expected<void, std::string> {
        r.copper += 30;
        return {};
    });
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(saved->copper, 30u);
    EXPECT_EQ(load_wallet(sync)->copper, 30u);
}

TEST(WalletUpdate, AFailedChangeWritesNothing) {
    TempFolder dir;
    write_text(wallet_path(dir.path()), R"({"copper":5,"v":0})");
    auto result = update_wallet(dir.path(), [](WalletRecord& r) -> std::expected<void, std::string> {
        r.copper = 0;
        return std::unexpected(std::string("insufficient"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error(), "insufficient");
    EXPECT_EQ(read_text(wallet_path(dir.path())), R"({"copper":5,"v":0})");
}

TEST(WalletUpdate, AnyVersionIsWrittenBackAsOne) {
    for (const char* file : {R"({"v":0,"copper":5})", R"({"v":7,"copper":5})"}) {
        TempFolder dir;
        write_text(wallet_path(dir.path()), file);
        ASSERT_TRUE(update_wallet(dir.path(), no_change)) << file;
        auto written = parse_strict(read_text(wallet_path(dir.path())));
        EXPECT_EQ(written->at("v"), 1) << file;
        EXPECT_EQ(written->at("copper"), 5) << file;
    }
}

TEST(WalletUpdate, SetsADamagedWalletAsideBeforeReplacingIt) {
    TempFolder dir;
    fs::path wallet = wallet_path(dir.path());
    write_text(dir.path() / "wallet.json.corrupt", "earlier");
    write_text(wallet, R"({"copper":1,"copper":2})");
    auto saved = update_wallet(dir.path(), [](WalletRecord& r) -> std::expected<void, std::string> {
        r.copper = 3;
        return {};
    });
    ASSERT_TRUE(saved) << saved.error();
    EXPECT_EQ(load_wallet(dir.path())->copper, 3u);
    EXPECT_EQ(read_text(dir.path() / "wallet.json.corrupt"), "earlier");
    EXPECT_EQ(read_text(dir.path() / "wallet.json.2.corrupt"), R"({"copper":1,"copper":2})");
}

// A linked wallet (the sync folder kept elsewhere) keeps its balance: the
// change lands in the file the link names. Anything else in its place is
// refused and left as it is, never set aside or reset to 0 copper.
TEST(WalletUpdate, WritesThroughALinkAndLeavesOtherThingsInPlace) {
    TempFolder dir;
    fs::path wallet = wallet_path(dir.path());
    fs::create_directory(dir.path() / "kept");
    write_text(dir.path() / "kept" / "wallet.json", R"({"copper":500})");
    fs::create_symlink(dir.path() / "kept" / "wallet.json", wallet);
    auto spend = [](WalletRecord& r) -> std::expected<void, std::string> {
        r.copper -= 100;
        return {};
    };
    ASSERT_TRUE(update_wallet(dir.path(), spend));
    EXPECT_TRUE(fs::is_symlink(wallet));
    EXPECT_EQ(load_wallet(dir.path() / "kept")->copper, 400u);
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "wallet.json.corrupt")));

    fs::remove(wallet);
    ASSERT_EQ(::mkfifo(wallet.c_str(), 0600), 0);
    EXPECT_FALSE(update_wallet(dir.path(), spend));
    EXPECT_TRUE(fs::is_fifo(fs::symlink_status(wallet)));
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir.path() / "wallet.json.corrupt")));
}

// A process with the same id as an earlier run (after a reboot, in a
// container) meets that run's leftover temporary files: it takes free names.
TEST(WalletSave, SkipsTemporaryNamesAnEarlierProcessLeftBehind) {
    TempFolder dir;
    const std::string prefix = "wallet.json." + std::to_string(::getpid()) + ".";
    for (int n = 0; n < 300; ++n) write_text(dir.path() / (prefix + std::to_string(n) + ".tmp"), "leftover");
    WalletRecord r;
    r.copper = 9;
    for (int save = 0; save < 3; ++save) ASSERT_TRUE(save_wallet(dir.path(), r)) << save;
    EXPECT_EQ(load_wallet(dir.path())->copper, 9u);
    std::size_t files = 0;
    for (const auto& entry : fs::directory_iterator(dir.path())) {
        ++files;
        if (entry.path().filename() != "wallet.json") {
            EXPECT_EQ(read_text(entry.path()), "leftover");
        }
    }
    EXPECT_EQ(files, 301u);
}

TEST(WalletUpdate, NoSyncFolderIsAnError) { EXPECT_FALSE(update_wallet(fs::path(), no_change)); }

TEST(WalletUpdateDeathTest, ANestedUpdatePanics) {
    TempFolder dir;
    fs::path sync = dir.path();
    EXPECT_DEATH(
        (void)update_wallet(sync,
                            [&](WalletRecord&) -> std::expected<void, std::string> {
                                (void)update_wallet(sync, no_change);
                                return {};
                            }),
        "inside a wallet change");
}

}  // namespace
}  // namespace zephlin
