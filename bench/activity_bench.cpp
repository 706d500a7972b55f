// The activity counters: one counting pass per key press or mouse move, and
// the file text written when the counters are saved.

#include <benchmark/benchmark.h>

#include "rewards/activity.h"

namespace zephlin::bench {
namespace {

// `days` days of history, as a user who has kept the program for that long.
Totals history(int days) {
    Totals totals;
    for (int d = 0; d < days; ++d) record_activity(totals, 20000 + d, 5000 + d, 120.5 + d, true);
    return totals;
}

// One key press counted on today's entry (a map lookup among all days).
void BM_RecordActivityKey(benchmark::State& state) {
    Totals totals = history(static_cast<int>(state.range(0)));
    const int32_t today = 20000 + static_cast<int32_t>(state.range(0));
    for (auto _ : state) {
        record_activity(totals, today, 1, 0.0, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecordActivityKey)->Arg(1)->Arg(365)->Arg(1500);

// One mouse movement counted (distance only).
void BM_RecordActivityMeters(benchmark::State& state) {
    Totals totals = history(365);
    for (auto _ : state) {
        record_activity(totals, 20365, 0, 0.0123, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_RecordActivityMeters);

// The file text for a year of history (each save).
void BM_WriteTotals(benchmark::State& state) {
    const Totals totals = history(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::string text = write_totals(totals);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_WriteTotals)->Arg(30)->Arg(365)->Unit(benchmark::kMicrosecond);

// The statistics summary (today, this week, all time).
void BM_StatsSummary(benchmark::State& state) {
    const Totals totals = history(365);
    for (auto _ : state) {
        StatsSummary summary = stats_summary(totals, 20364);
        benchmark::DoNotOptimize(summary);
    }
}
BENCHMARK(BM_StatsSummary);

}  // namespace
}  // namespace zephlin::bench
