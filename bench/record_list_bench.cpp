// The weighing list with a thousand weighings: how long the grid takes to
// fill its rows, buttons and footers from an answer, and the whole search
// through the window against the development back office over HTTP (the
// back office's own time included there).
//
//   record_list_bench [rounds=20] [rows=1000]

#include "BackOfficeThread.h"
#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"
#include "backend/WeighingApi.h"
#include "core/HomePaths.h"
#include "core/Ids.h"
#include "core/StationSettings.h"
#include "screens/RecordLists.h"

#include <QApplication>
#include <QLineEdit>
#include <QTableView>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using ojson = nlohmann::ordered_json;

// Converts a steady-clock duration to fractional milliseconds.
double ms(Clock::duration d)
{
    return std::chrono::duration<double, std::milli>(d).count();
}

// Takes the samples by value, so sorting leaves the caller's vector untouched. The median is
// element size/2 and p90 is element size*9/10; with 20 rounds these are indices 10 and 18.
void report(const char *what, std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    std::printf("%-44s median %8.2f ms   p90 %8.2f ms   max %8.2f ms   (n=%zu)\n", what, v[v.size() / 2],
                v[v.size() * 9 / 10], v.back(), v.size());
}

// Arrived an hour ago: inside the list's default range (from yesterday on).
ojson weighing(int i, const std::string &arrived)
{
    // Index i sets the plate suffix, zero-padded to five digits (i=7 gives 00007), and the waybill
    // and tracking numbers. Every third record (i%3==0) gets tFlag "2" and the rest get "5". Every
    // fiftieth record is marked returned, and the weights vary with i%7.
    const std::string n = std::to_string(i);
    const bool left = i % 3 != 0;
    // realQuantity equals leave minus arrive weight: (35.25 + i%7) - 15.5 = 19.75 + i%7. This
    // keeps each record's net consistent with its two weighings.
    return ojson{{"carNo", "粤A" + std::string(5 - std::min<size_t>(5, n.size()), '0') + n},
                 {"arriveNo", "JC" + n}, {"arriveType", "11销售发货"}, {"arriveTime", arrived},
                 {"arriveWeighTime", "2025-03-04 09:01:30"}, {"arriveWeighAmount", 15.5},
                 {"leaveWeighAmount", 35.25 + i % 7}, {"realQuantity", 19.75 + i % 7},
                 {"leaveTime", "2025-03-04 10:20:00"}, {"leaveWeighTime", "2025-03-04 10:19:00"},
                 {"tFlag", left ? "5" : "2"}, {"delFlag", "0"}, {"emptyCarFlag", "0"},
                 {"returnedStatus", i % 50 == 0 ? "1" : "0"}, {"allGoodsQty", 3}, {"allGoodsName", "石灰石"},
                 {"arriveMinuteCount", 95}, {"arriveLoadometerNo", "07"}, {"leaveLoadometerNo", "07"},
                 {"loadometerNo1", "07"}, {"loadometerNo2", "07"}, {"trackingNumber", "YD" + n},
                 {"arriveWeighImage", "a.jpg,b.jpg"}, {"uploadNote", "ok"}};
}

} // namespace

int main(int argc, char **argv)
{
    // Set before QApplication is built, so the widgets render off-screen and no display is needed.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // A non-numeric, zero or negative argument becomes 1 through std::max(1, atoi).
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 20;
    const int rows = argc > 2 ? std::max(1, atoi(argv[2])) : 1000;

    QTemporaryDir stationHome, simHome;
    st::setHome(st::HomePaths(stationHome.path()));
    sim::BackOfficeThread::Options o;
    o.home = simHome.path();
    o.deviceId = QStringLiteral("4F1B2C3D-0000-4000-8000-00000000B001");
    sim::BackOfficeThread server(o);
    QString error;
    if (!server.start(&error)) {
        std::fprintf(stderr, "back office: %s\n", qPrintable(error));
        return 1;
    }
    // An arrival time one hour before now, in the date-time text format the records use.
    const std::string arrived =
        QDateTime::currentDateTime().addSecs(-3600).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    // Seeds the simulator's store with the given number of weighings inside one transaction,
    // committed at the end.
    server.run([&](sim::BackOfficeSim &s) {
        s.store().beginTransaction();
        for (int i = 1; i <= rows; ++i)
            s.store().insert(QStringLiteral("weight"), weighing(i, arrived));
        s.store().commit();
    });
    // Points the shared backend client at the simulator's base URL. The password is passed as the
    // MD5 hex of the literal.
    st::backend().SetSession(server.baseUrl(), QStringLiteral("default"), QString(), false,
                             st::Md5Hex(QStringLiteral("123456")));

    // Station number "07" matches the loadometer fields of the seeded records and the search's
    // stationNo.
    st::TPWBaseLoadometer archive;
    archive.loadometerNo() = QStringLiteral("07");
    archive.tMark() = QStringLiteral("0");
    st::MeterConfig config;
    // Turns on the deleteWeight configuration entry. The settings below turn on both print-out
    // columns, and the fill options later mirror them.
    config.find(QStringLiteral("deleteWeight"))->configName = QStringLiteral("1");
    st::StationSettings settings;
    settings.setValue(QStringLiteral("inputPrintOut"), QStringLiteral("1"));
    settings.setValue(QStringLiteral("outputPrintOut"), QStringLiteral("1"));
    st::RecordListEnvironment env;
    // Each call builds a fresh ApiContext pointing at the archive and config on this stack frame,
    // so it is usable only while main runs.
    env.api = [&] {
        st::ApiContext c;
        c.archive = &archive;
        c.config = &config;
        return c;
    };
    env.settings = &settings;

    st::TFrmBaseWeightList_AFC list(env);
    list.show();
    app.processEvents();

    // The answer as the window gets it, parsed once for the fill-only figure.
    st::WeighingSearch search;
    search.stationNo = QStringLiteral("07");
    search.typeItems = st::WeighingTypeItems(QStringLiteral("0"));
    search.includeEmpty = true;
    // Requests page 1 with one page as large as the seeded set, so a single answer carries every
    // weighing.
    const QString text = st::QueryWeighingPage(env.api(), st::BuildWeighingQuery(search), 1, rows);
    const st::Answer answer = st::ReadAnswer(text);
    // Requires exactly the seeded number of entries; otherwise the fill figures would time a
    // different amount of work.
    if (!answer.ok() || answer.data()["list"].size() != size_t(rows)) {
        std::fprintf(stderr, "the back office did not answer with %d weighings\n", rows);
        return 1;
    }
    const nlohmann::json &items = answer.data()["list"];
    st::WeighingFillOptions fill;
    fill.inputPrintOut = fill.outputPrintOut = true;

    std::vector<double> fillTimes, paintTimes, searchTimes;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = Clock::now();
        // Times only the model fill, without any painting.
        st::FillWeighingList(list.model(), items, fill);
        fillTimes.push_back(ms(Clock::now() - t0));
        // The view lays out and paints what is visible.
        t0 = Clock::now();
        // repaint paints the viewport synchronously. processEvents then runs whatever layout or
        // paint work is still queued.
        list.grid()->viewport()->repaint();
        app.processEvents();
        paintTimes.push_back(ms(Clock::now() - t0));
        if (list.model().recordCount() != rows) {
            std::fprintf(stderr, "filled %d rows\n", list.model().recordCount());
            return 1;
        }
        // Empties the model, so every round fills from scratch.
        st::ClearWeighingList(list.model());
    }
    // Sets the window's page-size field to the row count, so Search asks for all rows in one page
    // instead of using the window's own page size.
    list.findChild<QLineEdit *>(QStringLiteral("edt_pageSize"))->setText(QString::number(rows));
    for (int r = 0; r < rounds; ++r) {
        const auto t0 = Clock::now();
        // The timing includes the following processEvents, so it covers the HTTP exchange,
        // parsing, filling and painting.
        const bool ok = list.Search();
        app.processEvents();
        searchTimes.push_back(ms(Clock::now() - t0));
        if (!ok || list.model().recordCount() != rows) {
            std::fprintf(stderr, "search filled %d rows\n", list.model().recordCount());
            return 1;
        }
    }
    std::printf("weighing list, %d rows, %d rounds\n", rows, rounds);
    report("fill rows, buttons and footers", fillTimes);
    report("repaint of the visible grid", paintTimes);
    report("whole search (HTTP + parse + fill + paint)", searchTimes);
    const st::RecordGridModel &m = list.model();
    // Prints the footer's type, net and quantity texts as a check on the totals the fill produced.
    std::printf("footer: %s  net %s  quantity %s\n", qPrintable(m.text(m.footerRow(), st::wcol::ArriveType)),
                qPrintable(m.text(m.footerRow(), st::wcol::Net)), qPrintable(m.text(m.footerRow(), st::wcol::GoodsQty)));
    return 0;
}
