// Serving the embedded files: one table lookup and one brotli decode per
// request, for the largest assets and a small one.

#include <benchmark/benchmark.h>

#include <string>

#include "shell/asset_table.h"

namespace zephlin::bench {
namespace {

const char* const kAssets[] = {"/cat.js", "/cat-purr-real.wav", "/obs/obs.css", "/index.html"};

// The lookup alone (binary search over the sorted paths).
void BM_AssetLookup(benchmark::State& state) {
    const AssetTable& table = embedded_assets();
    const std::string key = kAssets[state.range(0)];
    for (auto _ : state) benchmark::DoNotOptimize(table.contains(key));
    state.SetLabel(key + " of " + std::to_string(table.size()));
}
BENCHMARK(BM_AssetLookup)->DenseRange(0, 3);

// Lookup and decode: the bytes of one asset.
void BM_AssetGet(benchmark::State& state) {
    const AssetTable& table = embedded_assets();
    const std::string key = kAssets[state.range(0)];
    const auto first = table.get(key);
    if (!first) {
        state.SkipWithError("asset missing from the table");
        return;
    }
    for (auto _ : state) {
        auto body = table.get(key);
        benchmark::DoNotOptimize(body);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(first->size()));
    for (const AssetEntry& entry : table.entries()) {
        if (entry.path != key) continue;
        state.counters["size"] = static_cast<double>(entry.size);
        state.counters["stored"] = static_cast<double>(entry.compressed.size());
    }
    state.SetLabel(key);
}
BENCHMARK(BM_AssetGet)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

// One page request on our scheme as the shell answers it: path decoding,
// candidates, decode and content type.
void BM_ServeAsset(benchmark::State& state) {
    const AssetTable& table = embedded_assets();
    const char* const requests[] = {"zephlin://localhost/cat.js", "/cat-purr-real.wav", "/obs/obs.css", "/"};
    const std::string request = requests[state.range(0)];
    for (auto _ : state) {
        AssetResponse response = serve_asset(table, request);
        benchmark::DoNotOptimize(response);
    }
    state.SetLabel(request);
}
BENCHMARK(BM_ServeAsset)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zephlin::bench
