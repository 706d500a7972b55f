// Reading and writing settings.json, and opening the stored skin envelopes:
// every load, every debounced save, and every time the worn skin is needed
// (page ready, skin changes, the overlay's skin cache).

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "app/settings.h"
#include "base/base64.h"
#include "base/crypto.h"
#include "base/json.h"
#include "bench_support.h"
#include "rewards/mystery_box_state.h"
#include "skins/skin_envelope.h"

namespace zephlin::bench {
namespace {

const std::string& settings_text(int skins) {
    static std::string texts[33];
    std::string& text = texts[skins];
    if (text.empty()) {
        text = write_settings(realistic_settings(skins));
        if (!read_settings(text)) {
            std::fputs("the benchmark settings do not read back\n", stderr);
            std::abort();
        }
    }
    return text;
}

// The strict reader alone (the document, no record).
void BM_JsonParseStrict_Settings(benchmark::State& state) {
    const std::string& text = settings_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto doc = parse_strict(text);
        benchmark::DoNotOptimize(doc);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_JsonParseStrict_Settings)->Arg(0)->Arg(8)->Arg(32);

// The whole record: strict parse plus the typed member readers.
void BM_ReadSettings(benchmark::State& state) {
    const std::string& text = settings_text(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        auto settings = read_settings(text);
        benchmark::DoNotOptimize(settings);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(text.size()));
    state.counters["file_bytes"] = static_cast<double>(text.size());
}
BENCHMARK(BM_ReadSettings)->Arg(0)->Arg(8)->Arg(32);

// The compact writer (what every save puts on disk).
void BM_WriteSettings(benchmark::State& state) {
    const Settings settings = realistic_settings(static_cast<int>(state.range(0)));
    std::size_t bytes = 0;
    for (auto _ : state) {
        std::string text = write_settings(settings);
        bytes = text.size();
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes));
}
BENCHMARK(BM_WriteSettings)->Arg(0)->Arg(8)->Arg(32);

// A save also recomputes the mystery-box digest over the sorted state.
void BM_MysteryBoxSignature(benchmark::State& state) {
    const Settings settings = realistic_settings(0);
    for (auto _ : state) {
        std::string sig = mystery_box_signature(settings_signature_id(settings), settings.mysteryBox);
        benchmark::DoNotOptimize(sig);
    }
}
BENCHMARK(BM_MysteryBoxSignature);

// Opening one stored envelope: base64, Ed25519 check and the skin reader.
void BM_VerifySkinEnvelope(benchmark::State& state) {
    const bool rich = state.range(0) != 0;
    const SkinEnvelope envelope = signer().envelope(skin_json(1, rich));
    if (!verify_skin_envelope(envelope)) {
        state.SkipWithError("the benchmark skin does not verify");
        return;
    }
    for (auto _ : state) {
        auto skin = verify_skin_envelope(envelope);
        benchmark::DoNotOptimize(skin);
    }
    state.SetLabel(rich ? "rich skin" : "plain skin");
}
BENCHMARK(BM_VerifySkinEnvelope)->Arg(0)->Arg(1);

// The signature check alone, the floor under the envelope check above: the
// rest is base64, the key's curve check and the skin reader.
void BM_Ed25519Verify(benchmark::State& state) {
    const std::string json = skin_json(1, false);
    const SkinEnvelope envelope = signer().envelope(json);
    const auto key = base64_decode_strict(skin_verification_key());
    const auto signature = base64_decode_strict(envelope.signature);
    if (!key || key->size() != 32 || !signature || signature->size() != 64) {
        state.SkipWithError("bad benchmark key or signature");
        return;
    }
    std::array<uint8_t, 32> key_bytes{};
    std::array<uint8_t, 64> signature_bytes{};
    std::copy(key->begin(), key->end(), key_bytes.begin());
    std::copy(signature->begin(), signature->end(), signature_bytes.begin());
    for (auto _ : state) benchmark::DoNotOptimize(ed25519_verify(key_bytes, json, signature_bytes));
}
BENCHMARK(BM_Ed25519Verify);

// The worn skin looked up the way the page-ready handler and the loader do:
// every stored envelope before it is verified again. The worn one is last,
// the worst case.
void BM_FindActiveCustomSkin(benchmark::State& state) {
    const Settings settings = realistic_settings(static_cast<int>(state.range(0)));
    if (!find_active_custom_skin(settings)) {
        state.SkipWithError("the worn skin is not found");
        return;
    }
    for (auto _ : state) {
        auto skin = find_active_custom_skin(settings);
        benchmark::DoNotOptimize(skin);
    }
}
BENCHMARK(BM_FindActiveCustomSkin)->Arg(1)->Arg(8)->Arg(32);

// The worn skin as a JSON value for an event (writer's text parsed back).
void BM_SkinToValue(benchmark::State& state) {
    const auto skin = verify_skin_envelope(signer().envelope(skin_json(1, true)));
    if (!skin) {
        state.SkipWithError("the benchmark skin does not verify");
        return;
    }
    for (auto _ : state) {
        Json value = skin_to_value(*skin);
        benchmark::DoNotOptimize(value);
    }
}
BENCHMARK(BM_SkinToValue);

}  // namespace
}  // namespace zephlin::bench
