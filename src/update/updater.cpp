#include "update/updater.h"

#include "app/texts.h"
#include "base/ascii.h"
#include "base/crypto.h"
#include "base/log.h"
#include "net/loopback_base.h"

namespace zephlin::update {

namespace {

CheckOutcome failed(std::string text) { return {CheckOutcome::Kind::failed, std::move(text), {}, {}}; }
CheckOutcome nothing() { return {CheckOutcome::Kind::nothing, {}, {}, {}}; }

int64_t seconds_since_epoch(Clock& clock) {
    return std::chrono::floor<std::chrono::seconds>(clock.wall_now().time_since_epoch()).count();
}

}  // namespace

std::atomic<bool>& update_check_running() {
    static std::atomic<bool> running{false};
    return running;
}

CheckOutcome run_check(const Updater& u, bool manual) {
    const bool auto_update = u.auto_update();
    const std::string url = feed_url(u.env, u.service_base);
    auto feed = net::http_get_retrying_proxy(u.transport, url, kFeedReplyCap, u.env);
    if (!feed) return failed(feed.error());

    const std::string suffix = u.files.executable_suffix();
    FeedContext context{
        .release_key = u.release_key,
        .app_id = u.app_id,
        .identity = u.files.identity(),
        .file_suffix = suffix,
        .now_seconds = seconds_since_epoch(u.clock),
        .running_version = u.running_version,
    };
    auto checked = check_feed(*feed, context);
    if (!checked) return failed(checked.error());
    if (!checked->newer) return nothing();
    const Release& release = checked->release;

    if (!manual && !auto_update) {
        // Automatic updates are off, but a release may declare this version too old to keep.
        auto minimum = release.min_version ? parse_version(*release.min_version) : std::nullopt;
        auto running = parse_version(u.running_version);
        if (!minimum || !running || !(*running < *minimum)) {
            u.log("found " + release.version + ", auto-update is off");
            return nothing();
        }
    }

    u.log("found " + release.version + ", downloading");
    const Artifact& file = *release.portable;
    auto bytes = net::http_get_retrying_proxy(u.transport, download_url(url, file.url), kMaxProgramBytes, u.env);
    if (!bytes) return failed(bytes.error());
    if (bytes->size() != file.bytes)
        return failed("download size mismatch (" + std::to_string(bytes->size()) + " != " +
                      std::to_string(file.bytes) + ")");
    if (!ascii_iequals(sha256_hex(*bytes), file.sha256)) return failed("download checksum mismatch");
    if (!u.files.is_executable_image(*bytes)) return failed("download is not a program for this system");
    return {CheckOutcome::Kind::downloaded, {}, release.version, std::move(*bytes)};
}

CheckOutcome check_for_updates(const Updater& u, bool manual) {
    if (u.check_running.exchange(true)) return {};
    u.log(manual ? "check (manual)" : "check (auto)");
    CheckOutcome outcome = run_check(u, manual);
    const NativeTexts& texts = native_texts();
    const std::string caption(texts.update_caption);
    switch (outcome.kind) {
        case CheckOutcome::Kind::skipped:
            break;
        case CheckOutcome::Kind::failed:
            u.log("failed: " + outcome.text);
            if (manual) u.show_message(caption, std::string(texts.update_failed));
            break;
        case CheckOutcome::Kind::nothing:
            u.log("up to date");
            if (manual) u.show_message(caption, fill_placeholder(texts.update_latest, "{v}", u.running_version));
            break;
        case CheckOutcome::Kind::downloaded:
            u.log(outcome.version + " downloaded and verified");
            if (manual) {
                if (!u.ask_yes_no(caption, fill_placeholder(texts.update_ready, "{v}", outcome.version))) break;
                if (auto installed = u.install(outcome.bytes); installed) {
                    u.log("installed " + outcome.version + ", restarting");
                    u.request_exit();
                } else {
                    u.log("install failed: " + installed.error());
                    u.show_message(caption, std::string(texts.update_replace_failed));
                    u.open_url(u.service_base + "/#download");
                }
            } else {
                u.log(outcome.version + " staged, installing once the user is away");
                u.slot.put({outcome.version, outcome.bytes});
                u.start_idle_installer();
            }
            break;
    }
    u.check_running.store(false);
    return outcome;
}

void auto_update_loop(const Updater& u, const std::atomic<bool>& shutting_down, std::chrono::seconds first_wait) {
    u.clock.sleep_for(first_wait);
    for (;;) {
        if (shutting_down.load()) return;
        check_for_updates(u, false);
        u.clock.sleep_for(std::chrono::seconds(14400));
    }
}

std::string release_key_for(const net::EnvLookup& env, std::string_view service_base) {
    if (net::loopback_test_base(service_base) == std::string(service_base))
        if (auto key = env(std::string(kTestKeyVariable).c_str())) return *key;
    return std::string(kReleaseKey);
}

std::chrono::seconds test_seconds_or(const net::EnvLookup& env, std::string_view service_base,
                                     std::chrono::seconds fallback) {
    if (net::loopback_test_base(service_base) != std::string(service_base)) return fallback;
    auto value = env(std::string(kTestSecondsVariable).c_str());
    if (!value || value->empty() || value->size() > 2) return fallback;
    uint32_t seconds = 0;
    for (char c : *value) {
        if (c < '0' || c > '9') return fallback;
        seconds = seconds * 10 + uint32_t(c - '0');
    }
    if (seconds > 45) return fallback;
    return std::chrono::seconds(seconds);
}

}  // namespace zephlin::update
