// fish-tank-sim: plays the fish-tank program's side of the sync folder, from the file formats
// alone. It publishes a glass heartbeat (fish-glass.json) beside the cat's window, lets a fish
// idle, swim up to the cat and peck at the glass, reports the cat's taps and swats from
// cat-event.json (and says so when one is not at the glass point it published), flees from a
// swat, and can send the cat on a raid (cat-away.json).
//
//   fish-tank-sim --sync DIR [--seconds N] [--side left|right|bottom|front-right]
//                 [--tank X,Y,W,H] [--raid-after S --raid-for S] [--report TEXT] [--near]
//
// Without --tank the tank follows the cat window (cat-window.json) on the side given.

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <thread>

#include "base/atomic_file.h"
#include "base/json.h"
#include "desktop/fish_exchange.h"

using namespace zephlin;
using namespace std::chrono_literals;

namespace {

constexpr uint32_t kPecks = 14;

struct Options {
    std::filesystem::path sync;
    double seconds = 0;  // 0: until interrupted
    CatSide side = CatSide::right;
    std::optional<PhysicalRect> tank;
    std::optional<double> raid_after;
    double raid_for = 10;
    std::string report = "The raid went well: three shrimp and a shiny pebble.";
    bool near = false;  // publish "nearestB" so that a swat counts at once
};

uint64_t now_ms() {
    return uint64_t(std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count());
}

[[noreturn]] void usage(const char* message) {
    std::fprintf(stderr, "fish-tank-sim: %s\n", message);
    std::fprintf(stderr,
                 "usage: fish-tank-sim --sync DIR [--seconds N] [--side left|right|bottom|front-right]\n"
                 "                     [--tank X,Y,W,H] [--raid-after S --raid-for S] [--report TEXT] [--near]\n");
    std::exit(2);
}

double number(const char* text) {
    char* end = nullptr;
    double value = std::strtod(text, &end);
    if (!end || *end || value < 0) usage("expected a non-negative number");
    return value;
}

Options parse(int argc, char** argv) {
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> const char* {
            if (i + 1 >= argc) usage("missing value");
            return argv[++i];
        };
        if (arg == "--sync") o.sync = value();
        else if (arg == "--seconds") o.seconds = number(value());
        else if (arg == "--raid-after") o.raid_after = number(value());
        else if (arg == "--raid-for") o.raid_for = number(value());
        else if (arg == "--report") o.report = value();
        else if (arg == "--near") o.near = true;
        else if (arg == "--side") {
            std::string side = value();
            if (side == "left") o.side = CatSide::left;
            else if (side == "right") o.side = CatSide::right;
            else if (side == "bottom") o.side = CatSide::bottom;
            else if (side == "front-right") o.side = CatSide::front_right;
            else usage("unknown side");
        } else if (arg == "--tank") {
            int x, y;
            unsigned w, h;
            if (std::sscanf(value(), "%d,%d,%u,%u", &x, &y, &w, &h) != 4) usage("--tank wants X,Y,W,H");
            o.tank = PhysicalRect{x, y, w, h};
        } else usage("unknown argument");
    }
    if (o.sync.empty()) usage("--sync is required");
    return o;
}

// The cat window from cat-window.json, read with the same care as the cat reads ours.
std::optional<PhysicalRect> cat_window(const std::filesystem::path& sync) {
    auto bytes = read_exchange_file(sync / kCatWindowFile);
    if (!bytes) return std::nullopt;
    auto json = parse_strict(*bytes);
    if (!json || !json->is_object() || !json->contains("rect") || !(*json)["rect"].is_object()) return std::nullopt;
    const Json& r = (*json)["rect"];
    auto x = read_i32(r, "x");
    auto y = read_i32(r, "y");
    auto w = read_u32(r, "w");
    auto h = read_u32(r, "h");
    if (!x || !y || !w || !h) return std::nullopt;
    return PhysicalRect{*x, *y, *w, *h};
}

// A tank of 420 x the cat's height on the given side of the cat.
PhysicalRect tank_beside(const PhysicalRect& cat, CatSide side) {
    const uint32_t w = 420, h = std::max<uint32_t>(cat.height, 200);
    switch (side) {
        case CatSide::left: return {cat.x + int32_t(cat.width), cat.y, w, h};
        case CatSide::right: return {cat.x - int32_t(w), cat.y + int32_t(cat.height) - int32_t(h), w, h};
        case CatSide::bottom: return {cat.x, cat.y - int32_t(h), w, h};
        case CatSide::front_right: return {cat.x - int32_t(w) / 2, cat.y, w, h};
    }
    return {cat.x + int32_t(cat.width), cat.y, w, h};
}

void write_atomic(const std::filesystem::path& path, const std::string& bytes) {
    std::error_code ec;
    std::filesystem::create_directories(path.parent_path(), ec);
    if (auto done = write_file_atomic(path, bytes, ".sim.tmp"); !done)
        std::fprintf(stderr, "fish-tank-sim: %s\n", done.error().message.c_str());
}

}  // namespace

int main(int argc, char** argv) {
    const Options o = parse(argc, argv);
    const auto start = std::chrono::steady_clock::now();
    const uint32_t pid = uint32_t(getpid());

    Fish fish;
    fish.pid = pid;
    fish.attached = true;
    fish.cat_side = o.side;
    uint64_t last_seen_seq = read_cat_event_seq(o.sync / kCatEventFile);
    auto phase_start = start;
    bool raid_sent = false, raid_ended = false;
    std::string raid_id = "raid-" + std::to_string(now_ms());

    std::printf("fish-tank-sim: pid %u, sync folder %s\n", pid, o.sync.c_str());
    std::fflush(stdout);
    for (;;) {
        const auto now = std::chrono::steady_clock::now();
        const double elapsed = std::chrono::duration<double>(now - start).count();
        if (o.seconds > 0 && elapsed >= o.seconds) break;

        PhysicalRect tank = o.tank.value_or(PhysicalRect{800, 400, 420, 400});
        if (!o.tank)
            if (auto cat = cat_window(o.sync)) tank = tank_beside(*cat, o.side);
        fish.tank = tank;

        // idle 1 s, approach 1 s, peck every 700 ms fourteen times, flee 1 s; a swat makes it flee.
        const double in_phase = std::chrono::duration<double>(now - phase_start).count();
        const auto previous_state = fish.state;
        // The point the cat saw last: what its contact must report.
        const std::optional<PhysicalPoint> published_glass = fish.glass;
        // The fish pecks at the glass where the cat's side of the tank is.
        Fish bare = fish;
        bare.glass.reset();
        bare.glance.reset();
        const PhysicalPoint at_cat = contact_point(bare).value_or(PhysicalPoint{tank.x, tank.y});
        switch (fish.state) {
            case FishState::idle:
                fish.glass.reset();
                fish.glance = PhysicalPoint{tank.x + int32_t(tank.width / 2), tank.y + int32_t(tank.height / 2)};
                if (in_phase >= 1.0) fish.state = FishState::approach;
                break;
            case FishState::approach:
                fish.glance.reset();
                fish.glass = at_cat;
                if (in_phase >= 1.0) fish.state = FishState::pecking;
                break;
            case FishState::pecking: {
                const uint32_t due = uint32_t(in_phase / 0.7) + 1;
                while (fish.peck_count < due && fish.peck_count < kPecks) {
                    ++fish.peck_count;
                    ++fish.peck_seq;
                    std::printf("fish pecks (%u) at %d,%d\n", fish.peck_count, at_cat.x, at_cat.y);
                }
                if (fish.peck_count >= kPecks && in_phase >= kPecks * 0.7) fish.state = FishState::fled;
                break;
            }
            case FishState::fled:
                fish.glass.reset();
                if (in_phase >= 1.0) {
                    fish.state = FishState::idle;
                    fish.peck_count = 0;
                }
                break;
        }
        if (o.near && fish.state == FishState::pecking) fish.nearest_b = 0.5;
        else fish.nearest_b.reset();

        // The cat's answers.
        if (auto bytes = read_exchange_file(o.sync / kCatEventFile)) {
            if (auto event = parse_cat_event(*bytes); event && event->seq > last_seen_seq) {
                last_seen_seq = event->seq;
                std::printf("cat %s at %d,%d (seq %llu)\n", std::string(cat_action_name(event->event)).c_str(),
                            event->at.x, event->at.y, static_cast<unsigned long long>(event->seq));
                // A contact is reported at the glass point the fish published, in screen pixels.
                if (!published_glass || event->at.x != published_glass->x || event->at.y != published_glass->y)
                    std::printf("fish-tank-sim: the cat's contact is not on the fish's glass point %s\n",
                                published_glass ? (std::to_string(published_glass->x) + "," +
                                                   std::to_string(published_glass->y)).c_str()
                                                : "(none)");
                if (event->event == CatAction::swat) fish.state = FishState::fled;
            }
        }
        if (fish.state != previous_state) {
            phase_start = now;
            static constexpr const char* kNames[] = {"idle", "approach", "pecking", "fled"};
            std::printf("fish %s\n", kNames[int(fish.state)]);
        }

        fish.ts = now_ms();
        write_atomic(o.sync / kFishGlassFile, write_fish(fish));

        if (o.raid_after && !raid_sent && elapsed >= *o.raid_after) {
            raid_sent = true;
            const uint64_t t = now_ms();
            write_atomic(o.sync / kCatAwayFile,
                         RecordWriter().add("v", 1).add("active", true).add("raidId", raid_id).add("targetName", "the reef")
                             .add("startedAt", t).add("endsAt", t + uint64_t(o.raid_for * 1000)).add_null("lastReport").finish());
            std::printf("raid %s starts for %.1f s\n", raid_id.c_str(), o.raid_for);
        }
        if (raid_sent && !raid_ended && elapsed >= *o.raid_after + o.raid_for) {
            raid_ended = true;
            const uint64_t t = now_ms();
            write_atomic(o.sync / kCatAwayFile,
                         RecordWriter().add("v", 1).add("active", false).add("raidId", raid_id).add("targetName", "the reef")
                             .add("startedAt", t - uint64_t(o.raid_for * 1000)).add("endsAt", t).add("lastReport", o.report).finish());
            std::printf("raid %s ends\n", raid_id.c_str());
        }
        std::fflush(stdout);
        std::this_thread::sleep_for(200ms);
    }
    return 0;
}
