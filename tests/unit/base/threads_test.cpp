#include "base/channel.h"
#include "base/clock.h"
#include "base/random.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace zephlin {
namespace {

using namespace std::chrono_literals;

TEST(Channel, DeliversEveryItemOfManySendersInEachSendersOrder) {
    Channel<std::pair<int, int>> channel;
    constexpr int kSenders = 4, kEach = 1000;
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s)
        senders.emplace_back([&, s] {
            for (int i = 0; i < kEach; ++i) channel.send({s, i});
        });
    std::vector<int> next(kSenders, 0);
    for (int received = 0; received < kSenders * kEach; ++received) {
        auto item = channel.recv_for(10s);
        ASSERT_TRUE(item.has_value());
        EXPECT_EQ(item->second, next[static_cast<std::size_t>(item->first)]++);
    }
    for (auto& t : senders) t.join();
    EXPECT_FALSE(channel.try_recv().has_value());
}

TEST(Channel, CloseWakesTheReceiverAndDrainsFirst) {
    Channel<int> channel;
    channel.send(1);
    channel.close();
    EXPECT_FALSE(channel.send(2));
    EXPECT_EQ(channel.recv_for(10s), 1);
    EXPECT_EQ(channel.recv_for(10s), std::nullopt);

    Channel<int> waiting;
    std::thread closer([&] { waiting.close(); });
    EXPECT_EQ(waiting.recv(), std::nullopt);  // returns once closed, not after a timeout
    closer.join();
}

TEST(Channel, RecvForTimesOutEmpty) {
    Channel<int> channel;
    EXPECT_EQ(channel.recv_for(1ms), std::nullopt);
}

TEST(BoundedChannel, DropsWhenFull) {
    BoundedChannel<int> channel(2);
    EXPECT_TRUE(channel.try_send(1));
    EXPECT_TRUE(channel.try_send(2));
    EXPECT_FALSE(channel.try_send(3));
    EXPECT_EQ(channel.recv_for(0ms), 1);
    EXPECT_TRUE(channel.try_send(4));
    EXPECT_EQ(channel.try_recv(), 2);
    EXPECT_EQ(channel.try_recv(), 4);
    channel.close();
    EXPECT_FALSE(channel.try_send(5));
}

TEST(FakeClock, SleepAdvancesBothClocks) {
    FakeClock clock(std::chrono::system_clock::time_point(100s));
    auto mono = clock.mono_now();
    int sleeps = 0;
    clock.on_sleep([&](auto) { ++sleeps; });
    clock.sleep_for(1500ms);
    clock.advance(500ms);
    EXPECT_EQ(clock.wall_now(), std::chrono::system_clock::time_point(102s));
    EXPECT_EQ(clock.mono_now() - mono, 2s);
    EXPECT_EQ(sleeps, 1);
    clock.set_wall(std::chrono::system_clock::time_point(5s));
    EXPECT_EQ(clock.mono_now() - mono, 2s);
}

class ScriptedRandom : public RandomSource {
public:
    int error = 0;
    uint8_t next = 0;
    int fill(std::span<uint8_t> out) override {
        if (error != 0) return error;
        for (auto& b : out) b = next++;
        return 0;
    }
};

TEST(Random, HexIdAndU32FromTheSource) {
    ScriptedRandom source;
    source.next = 0xf0;
    EXPECT_EQ(random_hex_id(source).value(), "f0f1f2f3f4f5f6f7f8f9fafbfcfdfeff");
    FakeClock clock;
    source.next = 1;
    EXPECT_EQ(random_u32(source, clock), 0x04030201u);  // little-endian

    auto real = random_hex_id();
    ASSERT_TRUE(real.has_value());
    EXPECT_EQ(real->size(), 32u);
    EXPECT_EQ(real->find_first_not_of("0123456789abcdef"), std::string::npos);
}

TEST(Random, FallbacksWhenTheSourceFails) {
    ScriptedRandom source;
    source.error = 5;
    EXPECT_EQ(random_hex_id(source).error().code, 5);
    FakeClock clock(std::chrono::system_clock::time_point(std::chrono::nanoseconds(7'123'456'789)));
    EXPECT_EQ(random_u32(source, clock), 123'456'700u);
    FakeClock before_1970(std::chrono::system_clock::time_point(-3s));
    EXPECT_EQ(random_u32(source, before_1970), 42u);
}

TEST(Random, FormatHexByte) {
    EXPECT_EQ(format_hex_byte(5), "05");
    EXPECT_EQ(format_hex_byte(0xab), "ab");
    EXPECT_EQ(format_hex_byte(255), "ff");
}

}  // namespace
}  // namespace zephlin
