// Costs of the rules that run on every start, every log line and every
// weight shown.

#include "core/DecimalFormat.h"
#include "core/HomePaths.h"
#include "core/Log.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

void BM_TransferSettingsRead(benchmark::State &state)
{
    QTemporaryDir dir;
    st::setHome(st::HomePaths(dir.path()));
    st::StationSettings s;
    // One write first, so each timed read loads a file that holds the keys a default settings
    // object writes.
    s.TransferSettings(st::IniWrite);
    for (auto _ : state) {
        // A new settings object each round, so its construction is part of what is timed.
        st::StationSettings r;
        benchmark::DoNotOptimize(r.TransferSettings(st::IniRead));
    }
    // The number of setting definitions is reported beside the time, so a cost per key can be
    // worked out.
    state.counters["keys"] = double(st::StationSettingDefs().size());
}
BENCHMARK(BM_TransferSettingsRead)->Unit(benchmark::kMicrosecond);

void BM_TransferSettingsWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    st::setHome(st::HomePaths(dir.path()));
    st::StationSettings s;
    for (auto _ : state)
        benchmark::DoNotOptimize(s.TransferSettings(st::IniWrite));
}
BENCHMARK(BM_TransferSettingsWrite)->Unit(benchmark::kMicrosecond);

void BM_LogLine(benchmark::State &state)
{
    QTemporaryDir dir;
    st::setHome(st::HomePaths(dir.path()));
    // A log line shaped like a real weight message, with Chinese text and a decimal weight.
    const QString text = QStringLiteral("地磅A 重量 35.78 稳定");
    for (auto _ : state)
        benchmark::DoNotOptimize(st::Log::LogCategory(text, QStringLiteral("kavoWeightTimer")));
}
BENCHMARK(BM_LogLine)->Unit(benchmark::kMicrosecond);

void BM_FormatWeight(benchmark::State &state)
{
    double v = 35.78;
    for (auto _ : state) {
        benchmark::DoNotOptimize(st::FormatDecimal(v, QStringLiteral("0.####")));
        // The value is nudged each round so every call formats a different number; 35.78 becomes
        // 35.7801, which still fits the four optional decimals of the pattern.
        v += 0.0001;
    }
}
BENCHMARK(BM_FormatWeight);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
