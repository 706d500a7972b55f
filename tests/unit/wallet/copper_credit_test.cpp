#include "wallet/copper_credit.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "support/test_support.h"

extern char** environ;

namespace zephlin {
namespace {

using testing::read_text;
using testing::TempFolder;
using testing::write_text;

namespace fs = std::filesystem;

TEST(CopperCredit, KeysEarnOneCopperEachAndThirtyPercentMoreWithTheFishTank) {
    struct Case {
        uint64_t keys;
        bool bonus;
        uint64_t copper;
    };
    for (auto c : {Case{1, true, 2}, Case{7, true, 10}, Case{20, true, 26}, Case{20, false, 20}, Case{10, true, 13},
                   Case{0, true, 0}, Case{UINT64_MAX, false, UINT64_MAX},
                   Case{UINT64_MAX, true, UINT64_MAX / 10 + 1}})
        EXPECT_EQ(copper_for_keys(c.keys, c.bonus), c.copper) << c.keys << (c.bonus ? " with bonus" : "");
}

TEST(CopperCredit, CreditingSaturatesAndStampsTheTime) {
    TempFolder dir;
    write_text(wallet_path(dir.path()), R"({"copper":18446744073709551610,"totalEarnedCopper":18446744073709551615})");
    auto credited = credit_wallet(dir.path(), 26, 1765700000000);
    ASSERT_TRUE(credited) << credited.error();
    EXPECT_EQ(credited->copper, UINT64_MAX);
    EXPECT_EQ(credited->total_earned_copper, UINT64_MAX);
    EXPECT_EQ(credited->updated_at, 1765700000000u);
}

TEST(CopperCredit, AWalletOfANewerFormatEarnsAndKeepsWhatItDoesNotKnow) {
    TempFolder dir;
    write_text(wallet_path(dir.path()), R"({"v":7,"copper":100,"fishPond":{"koi":3}})");
    ASSERT_TRUE(credit_wallet(dir.path(), 26, 1765700000000));
    EXPECT_EQ(read_text(wallet_path(dir.path())),
              R"({"v":1,"copper":126,"totalEarnedCopper":26,"catGoldTickets":0,"fishSilverTickets":0,)"
              R"("fishMysticTickets":0,"starterCatBoxes":0,"starterFishDraws":0,"ugcFreeClaimed":false,)"
              R"("ownedUgcIds":[],"royaltyDay":"","royaltyCopperToday":0,"previewSeeded":false,)"
              R"("updatedAt":1765700000000,"fishPond":{"koi":3}})");
}

// Whether `copper` is seen waiting in the queue within 20 s. During an attempt the worker holds
// the copper out of the queue, so a single look may land there; between attempts, after a
// failure, it is back (and the pauses between attempts grow, so one is soon caught).
bool seen_queued(const CopperCreditor& creditor, uint64_t copper) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (creditor.queued() != copper || creditor.last_error().empty()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

TEST(CopperCreditor, WithoutASyncFolderNothingIsWritten) {
    TempFolder dir;
    CopperCreditor creditor{fs::path()};
    creditor.add(20, true);
    EXPECT_EQ(creditor.queued(), 0u);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST(CopperCreditor, AFailedCreditWaitsAndIsWrittenLater) {
    TempFolder dir;
    testing::ScopedEnv appdata{"APPDATA", dir.path().string()};  // update.log goes there
    fs::path sync = dir.path() / "sync";
    write_text(sync, "not a folder");  // every credit fails while this is here
    CopperCreditor creditor(sync, std::chrono::milliseconds(5));
    creditor.add(20, false);
    creditor.add(7, true);
    EXPECT_TRUE(seen_queued(creditor, 30));
    fs::remove(sync);
    creditor.wait_until_written();
    EXPECT_EQ(load_wallet(sync)->copper, 30u);
    EXPECT_EQ(load_wallet(sync)->total_earned_copper, 30u);
    EXPECT_EQ(creditor.last_error(), "");
}

TEST(CopperCreditor, AFlushAtExitWritesWhatWaitsForItsNextAttempt) {
    TempFolder dir;
    testing::ScopedEnv appdata{"APPDATA", dir.path().string()};  // update.log goes there
    fs::path sync = dir.path() / "sync";
    write_text(sync, "not a folder");
    CopperCreditor creditor(sync, std::chrono::hours(1));  // no retry of its own within the test
    creditor.add(12, false);
    while (creditor.last_error().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(5));

    // Still unwritable: the flush gives up after its one attempt, the copper stays queued.
    EXPECT_FALSE(creditor.flush(std::chrono::seconds(30)));
    EXPECT_EQ(creditor.queued(), 12u);

    fs::remove(sync);
    EXPECT_TRUE(creditor.flush(std::chrono::seconds(30)));
    EXPECT_EQ(creditor.queued(), 0u);
    EXPECT_EQ(load_wallet(sync)->copper, 12u);
    EXPECT_TRUE(creditor.flush(std::chrono::milliseconds(0)));  // nothing queued
}

TEST(CopperCreditor, AFolderInPlaceOfTheWalletIsLeftAloneAndTheCopperWaits) {
    TempFolder dir;
    testing::ScopedEnv appdata{"APPDATA", dir.path().string()};  // update.log goes there
    fs::create_directory(wallet_path(dir.path()));
    CopperCreditor creditor(dir.path(), std::chrono::milliseconds(5));
    creditor.add(5, false);
    // A folder is not a wallet, nor damage to set aside: it stays, and the copper stays queued.
    EXPECT_FALSE(creditor.flush(std::chrono::milliseconds(50)));
    EXPECT_TRUE(seen_queued(creditor, 5));
    EXPECT_TRUE(fs::is_directory(wallet_path(dir.path())));
    EXPECT_FALSE(fs::exists(dir.path() / "wallet.json.corrupt"));
    // Once the folder is gone, the copper reaches a new wallet.
    fs::remove(wallet_path(dir.path()));
    EXPECT_TRUE(creditor.flush(std::chrono::seconds(30)));
    EXPECT_EQ(load_wallet(dir.path())->copper, 5u);
}

// A link to nothing in the wallet's place: typed copper waits, and update.log says so once
// (not once per batch), then once more when the wallet can be written again.
TEST(CopperCreditor, AnUnwritableWalletIsLoggedOnceAndItsRecoveryOnce) {
    TempFolder roaming, dir;
    testing::ScopedEnv appdata{"APPDATA", roaming.path().string()};
    const fs::path log = roaming.path() / "com.zephlin.desktop" / "update.log";
    auto lines = [&] {
        std::vector<std::string> out;
        if (!fs::exists(log)) return out;
        std::string text = read_text(log);
        for (std::size_t at = 0, end; (end = text.find('\n', at)) != std::string::npos; at = end + 1)
            out.push_back(text.substr(at, end - at));
        return out;
    };
    fs::create_symlink("gone.json", wallet_path(dir.path()));
    CopperCreditor creditor(dir.path(), std::chrono::milliseconds(1));
    for (int key = 0; key < 31; ++key) {
        creditor.add(1, false);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(creditor.flush(std::chrono::seconds(30)));
    EXPECT_TRUE(seen_queued(creditor, 31));
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_NE(lines()[0].find(wallet_path(dir.path()).string()), std::string::npos) << lines()[0];
    EXPECT_NE(lines()[0].find("link"), std::string::npos) << lines()[0];

    fs::remove(wallet_path(dir.path()));
    EXPECT_TRUE(creditor.flush(std::chrono::seconds(30)));
    EXPECT_EQ(load_wallet(dir.path())->copper, 31u);
    creditor.add(4, false);
    creditor.wait_until_written();
    ASSERT_EQ(lines().size(), 2u);
    EXPECT_NE(lines()[1].find(wallet_path(dir.path()).string()), std::string::npos) << lines()[1];
    EXPECT_EQ(lines()[1].find("link"), std::string::npos) << lines()[1];
}

// ---- Two writers: this program and the other one, each with threads ----

constexpr const char* kWriterVariable = "ZEPHLIN_TEST_WALLET_WRITER_SYNC";
constexpr auto kWritingTime = std::chrono::seconds(10);

struct Tally {
    uint64_t credited = 0;
    uint64_t charged = 0;
    uint64_t refused = 0;  // the lock stayed busy too long: nothing written, nothing counted
};

// Credits and charges through update_wallet until the deadline.
Tally write_until(const fs::path& sync, std::chrono::steady_clock::time_point deadline, unsigned seed) {
    std::mt19937 random(seed);
    Tally tally;
    while (std::chrono::steady_clock::now() < deadline) {
        uint64_t amount = 1 + random() % 40;
        bool charge = random() % 3 == 0;
        bool charged = false;
        auto saved = update_wallet(sync, [&](WalletRecord& r) -> std::expected<void, std::string> {
            if (!charge) {
                r.copper += amount;
                r.total_earned_copper += amount;
            } else if (r.copper >= amount) {
                r.copper -= amount;
                charged = true;
            }
            r.updated_at = wallet_now_ms();
            return {};
        });
        if (!saved) {
            if (saved.error().ends_with("held by another program")) ++tally.refused;
            else ADD_FAILURE() << saved.error();
            continue;
        }
        if (charged) tally.charged += amount;
        else if (!charge) tally.credited += amount;
    }
    return tally;
}

// The other program: two threads, its tally written to a file. Runs only
// when the two-writer test starts it.
TEST(WalletTwoWriters, OtherProgram) {
    const char* sync_text = std::getenv(kWriterVariable);
    if (!sync_text) GTEST_SKIP() << "started by WalletTwoWriters.NotOneCopperLost";
    fs::path sync = sync_text;
    auto deadline = std::chrono::steady_clock::now() + kWritingTime;
    Tally a, b;
    std::thread ta([&] { a = write_until(sync, deadline, 11); });
    std::thread tb([&] { b = write_until(sync, deadline, 12); });
    ta.join();
    tb.join();
    std::ofstream(sync / "other.tally") << a.credited + b.credited << " " << a.charged + b.charged << " "
                                       << a.refused + b.refused;
}

TEST(WalletTwoWriters, NotOneCopperLost) {
    TempFolder dir;
    fs::path sync = dir.path();
    write_text(wallet_path(sync), R"({"copper":1000,"totalEarnedCopper":1000,"aquarium":{"fish":3}})");

    std::string variable = std::string(kWriterVariable) + "=" + sync.string();
    std::vector<char*> env;
    for (char** e = environ; *e; ++e) env.push_back(*e);
    env.push_back(variable.data());
    env.push_back(nullptr);
    std::string exe = fs::read_symlink("/proc/self/exe").string();
    std::string filter = "--gtest_filter=WalletTwoWriters.OtherProgram";
    char* argv[] = {exe.data(), filter.data(), nullptr};
    pid_t child = 0;
    ASSERT_EQ(::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv, env.data()), 0);

    // This program: the crediting worker fed by a thread that types, and a
    // thread that pays for boxes.
    auto deadline = std::chrono::steady_clock::now() + kWritingTime;
    CopperCreditor creditor(sync, std::chrono::milliseconds(5));
    uint64_t typed = 0;
    std::thread typist([&] {
        std::mt19937 random(7);
        while (std::chrono::steady_clock::now() < deadline) {
            uint64_t keys = 1 + random() % 30;
            bool bonus = random() % 2 == 0;
            creditor.add(keys, bonus);
            typed += copper_for_keys(keys, bonus);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    Tally shop;
    std::thread buyer([&] { shop = write_until(sync, deadline, 21); });
    typist.join();
    buyer.join();
    creditor.wait_until_written();

    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the other program failed";
    Tally other;
    std::ifstream(sync / "other.tally") >> other.credited >> other.charged >> other.refused;

    auto wallet = load_wallet(sync);
    ASSERT_TRUE(wallet) << wallet.error();
    EXPECT_GT(typed, 0u);
    EXPECT_GT(other.credited + other.charged, 0u);
    EXPECT_EQ(wallet->copper, 1000 + typed + shop.credited + other.credited - shop.charged - other.charged);
    EXPECT_EQ(wallet->total_earned_copper, 1000 + typed + shop.credited + other.credited);
    EXPECT_EQ(wallet->unknown, Json::parse(R"({"aquarium":{"fish":3}})"));
    std::printf("two writers for 10 s: typed %llu, this program's shop +%llu -%llu, the other program +%llu -%llu, "
                "writes refused for a busy lock %llu, copper now %llu\n",
                (unsigned long long)typed, (unsigned long long)shop.credited, (unsigned long long)shop.charged,
                (unsigned long long)other.credited, (unsigned long long)other.charged,
                (unsigned long long)(shop.refused + other.refused), (unsigned long long)wallet->copper);
    // Nothing left behind but the wallet, its lock file and the tally.
    for (auto& entry : fs::directory_iterator(sync))
        EXPECT_TRUE(entry.path().filename() == "wallet.json" || entry.path().filename() == "wallet.json.lock" ||
                    entry.path().filename() == "other.tally")
            << entry.path();
}

}  // namespace
}  // namespace zephlin
