// One weight-timer tick beside the bare HTTP round trip to the simulated
// weight service: what the tick adds on top of the exchange it waits for.

#include "WeightServiceSim.h"
#include "backend/BackendClient.h"
#include "core/HomePaths.h"
#include "devices/weightservice/WeightService.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace {

struct Site {
    QTemporaryDir home;
    sim::WeightServiceSim service;
    QString url;
    Site()
    {
        st::setHome(st::HomePaths(home.path()));
        // A loopback address of its own: the service port is fixed.
        for (int n = 41; n < 80 && !service.running(); ++n)
            service.start(QStringLiteral("127.0.0.%1").arg(n));
        service.setSource(QStringLiteral("comm"), QStringLiteral("35780"));
        service.setSource(QStringLiteral("comm2"), QStringLiteral("12040"));
        url = st::WeightService::ServiceUrl(service.address());
    }
};

Site &site()
{
    static Site s;
    return s;
}

st::WeightService makeService(st::WeightService::Transport post)
{
    st::WeightService ws(std::move(post));
    ws.weightIP = site().service.address();
    ws.readingOn = {true, true};
    ws.sourceName = {QStringLiteral("comm"), QStringLiteral("comm2")};
    return ws;
}

size_t discard(char *, size_t size, size_t n, void *) { return size * n; }

void BM_BareCurlRoundTrip(benchmark::State &state)
{
    const QByteArray url = site().url.toUtf8();
    for (auto _ : state) {
        CURL *h = curl_easy_init();
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, "");
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_perform(h);
        curl_easy_cleanup(h);
    }
}
BENCHMARK(BM_BareCurlRoundTrip)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_PostLocalService(benchmark::State &state)
{
    const QString url = site().url;
    for (auto _ : state)
        benchmark::DoNotOptimize(st::backend().PostLocalService(url));
}
BENCHMARK(BM_PostLocalService)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The whole tick over the wire: the transport plus conversion, stability and logs.
void BM_TickOverHttp(benchmark::State &state)
{
    st::WeightService ws = makeService([](const QString &url) { return st::backend().PostLocalService(url); });
    for (auto _ : state)
        ws.Tick();
    state.counters["requests"] = site().service.requestCount();
}
BENCHMARK(BM_TickOverHttp)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The tick's own cost: the same answer handed over without a socket.
void BM_TickOwnCost(benchmark::State &state)
{
    const QString answer = st::backend().PostLocalService(site().url);
    st::WeightService ws = makeService([&answer](const QString &) { return answer; });
    for (auto _ : state)
        ws.Tick();
}
BENCHMARK(BM_TickOwnCost)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    curl_global_init(CURL_GLOBAL_DEFAULT);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
