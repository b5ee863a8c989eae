// One back-office call through the station's client beside a bare libcurl
// POST of the same body to the same development back office.

#include "BackOfficeThread.h"
#include "backend/BackendClient.h"
#include "core/HomePaths.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <curl/curl.h>

namespace {

// The same path and empty JSON body go through both benchmarks, so their times differ only in how
// the request is made and sent.
const char *const kPath = "api/sys/printTime";
const char *const kBody = "{}";

struct Site {
    QTemporaryDir stationHome, simHome;
    std::unique_ptr<sim::BackOfficeThread> server;
    // The station home is set before the back office starts, and the station client's platform URL
    // is taken from the started server, so the client posts to this in-process back office.
    Site()
    {
        st::setHome(st::HomePaths(stationHome.path()));
        sim::BackOfficeThread::Options o;
        o.home = simHome.path();
        server = std::make_unique<sim::BackOfficeThread>(o);
        server->start();
        st::backend().platformUrl = server->baseUrl();
    }
};

Site &site()
{
    // A function-local static builds the site once, on first use, and both benchmarks share it.
    static Site s;
    return s;
}

// The libcurl write callback returns the full byte count so the transfer continues; the response
// body is thrown away.
size_t discard(char *, size_t size, size_t n, void *) { return size * n; }

void BM_BareCurl(benchmark::State &state)
{
    const QByteArray url = (site().server->baseUrl() + kPath).toUtf8();
    for (auto _ : state) {
        // A fresh handle is made and cleaned up each iteration, so every round pays for its own
        // connection and header list.
        CURL *h = curl_easy_init();
        curl_slist *headers = curl_slist_append(nullptr, "Content-Type: application/json; charset=UTF-8");
        curl_easy_setopt(h, CURLOPT_URL, url.constData());
        curl_easy_setopt(h, CURLOPT_HTTP_VERSION, long(CURL_HTTP_VERSION_1_0));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, kBody);
        curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
        curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &discard);
        curl_easy_perform(h);
        curl_slist_free_all(headers);
        curl_easy_cleanup(h);
    }
}
// Real time is reported because most of each round is spent waiting on the socket, not on this
// thread's CPU.
BENCHMARK(BM_BareCurl)->Unit(benchmark::kMicrosecond)->UseRealTime();

void BM_StationClient(benchmark::State &state)
{
    // The site is built before the loop so the server start-up is not counted in the timed rounds.
    site();
    for (auto _ : state)
        benchmark::DoNotOptimize(st::backend().PostJson(QString::fromLatin1(kPath), QString::fromLatin1(kBody), false));
}
BENCHMARK(BM_StationClient)->Unit(benchmark::kMicrosecond)->UseRealTime();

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
