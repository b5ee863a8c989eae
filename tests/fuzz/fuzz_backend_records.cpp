// Feeds arbitrary answers to the back-office calls of every record family:
// the answer reader, the remote configuration, the gate, weighing, IoT,
// weight-log and commit calls. The first byte picks the call; the rest are
// the answers its requests get, in order. Whatever arrives, a call answers
// true or false and leaves an outcome its caller can read.
#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "backend/GateApi.h"
#include "backend/IotApi.h"
#include "backend/MeterConfig.h"
#include "backend/RecordCall.h"
#include "backend/WeighingApi.h"
#include "backend/WeighingCommitApi.h"
#include "backend/WeightLogApi.h"
#include "core/HomePaths.h"
#include "core/LocalHttpResponder.h"

#include <QCoreApplication>
#include <QDateTime>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>

namespace {

void require(bool ok, unsigned line = __builtin_LINE())
{
    if (!ok) {
        std::fprintf(stderr, "check failed at line %u\n", line);
        std::abort();
    }
}

struct Rig {
    int argc = 1;
    char name[8] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    std::unique_ptr<LocalHttpResponder> http; // only for the calls through the session

    Rig()
    {
        // Log writes fail quietly below a path that cannot exist, so millions
        // of runs leave no files behind.
        st::setHome(st::HomePaths(QStringLiteral("/dev/null/station-fuzz")));
    }
    // The session's calls go over HTTP: to a responder on this machine, with
    // a token that stays valid, so every request is the one under test.
    LocalHttpResponder &responder()
    {
        if (!http) {
            http = std::make_unique<LocalHttpResponder>();
            st::BackendClient &b = st::backend();
            b.platformUrl = http->url(QStringLiteral("/"));
            b.token = QStringLiteral("fuzz");
            b.tokenExpiry = QDateTime::currentDateTime().addYears(10);
        }
        return *http;
    }
};

Rig &rig()
{
    static Rig r;
    return r;
}

// Every member holds a value, so no call stops for a missing key.
template <class R> R filled()
{
    R r;
    for (const QString &name : R::Schema().names())
        r.setValue(name, QStringLiteral("1"));
    return r;
}

// An outcome the caller can read: success is code 0, or 1 where the call
// reports "none" as an answer.
void requireOutcome(bool ok, const st::KeyRecord &r)
{
    require(!ok || r.resultCode == 0 || r.resultCode == 1);
}

struct Call {
    const char *name;
    std::function<void(const st::ApiContext &)> run;
};

template <class R, class F> Call recordCall(const char *name, F f)
{
    return {name, [f](const st::ApiContext &ctx) {
                R r = filled<R>();
                requireOutcome(f(ctx, r), r);
            }};
}

const std::vector<Call> &calls()
{
    static const std::vector<Call> list = {
        // gate
        recordCall<st::TMeterWayCar>("GetWayCarById", st::GetWayCarById),
        recordCall<st::TMeterWayCar>("GetWayCarCanLeave", st::GetWayCarCanLeave),
        recordCall<st::TMeterBookingCar>("GetBookingByNfcNo", st::GetBookingByNfcNo),
        recordCall<st::TMeterBookingCar>("EnterFactoryByBooking", st::EnterFactoryByBooking),
        recordCall<st::TMeterAccessLog>("GetInFactoryAccessLog", st::GetInFactoryAccessLog),
        recordCall<st::TMeterAccessLog>("CheckAccessArrival", st::CheckAccessArrival),
        recordCall<st::TMeterAccessLog>("EnterFactory", st::EnterFactory),
        recordCall<st::TMeterAccessLog>("CheckAccessLeave", st::CheckAccessLeave),
        recordCall<st::TMeterAccessLog>("GetCarTimeLimit", st::GetCarTimeLimit),
        // weighing
        recordCall<st::TPWBaseWeight>("GetWeighingById", st::GetWeighingById),
        recordCall<st::TPWBaseWeight>("GetInFactoryWeighing", st::GetInFactoryWeighing),
        recordCall<st::TPWBaseWeight>("FindWeighingByWaybill", st::FindWeighingByWaybill),
        recordCall<st::TPWBaseWeight>("ExportWeighingTicket", st::ExportWeighingTicket),
        recordCall<st::TPWBaseWeightDetail>("GetWeighingDetail",
                                            [](const st::ApiContext &c, st::TPWBaseWeightDetail &d) {
                                                return st::GetWeighingDetail(c, d);
                                            }),
        // IoT
        recordCall<st::TMeterVisitorBooking>("GetVisitorBookingById", st::GetVisitorBookingById),
        recordCall<st::TIotDeviceTraffic>("SaveDeviceTraffic", st::SaveDeviceTraffic),
        recordCall<st::TIotDevice>("RequestDeviceSnapshot", st::RequestDeviceSnapshot),
        recordCall<st::TIotDeviceAlarmLog>("RaiseAlarm",
                                           [](const st::ApiContext &c, st::TIotDeviceAlarmLog &a) {
                                               return st::RaiseAlarm(c, a, "10.0.0.2", "1", "2", "note", "1",
                                                                     "闽A12345");
                                           }),
        {"PlayPendingAlarm",
         [](const st::ApiContext &c) {
             st::AlarmVoice voice;
             voice.speak = [](const QString &) {};
             voice.pause = [](int) {};
             st::TIotDeviceAlarmLog outcome;
             requireOutcome(st::PlayPendingAlarm(c, "1", "2025-03-05", false, 2, voice, &outcome), outcome);
         }},
        // weight log, shifts and the vehicle archive
        recordCall<st::TMeterClass>("GetCurrentShift", st::GetCurrentShift),
        recordCall<st::TMeterWeightRecord>("SaveWeightLog", st::SaveWeightLog),
        recordCall<st::TMeterWeightRecord>("SaveTareRecord",
                                           [](const st::ApiContext &c, st::TMeterWeightRecord &e) {
                                               st::TMeterClass shift = filled<st::TMeterClass>();
                                               shift.resultCode = 0;
                                               return st::SaveTareRecord(c, e, &shift);
                                           }),
        recordCall<st::TMeterWeightRecord>("GetTareByCar", st::GetTareByCar),
        recordCall<st::TBaseCar>("GetCarByPlate", st::GetCarByPlate),
        // arrival, leave and commit
        recordCall<st::TPWBaseWeight>("CheckArrival",
                                      [](const st::ApiContext &c, st::TPWBaseWeight &r) {
                                          return st::CheckArrival(c, r, 1, 1);
                                      }),
        recordCall<st::TPWBaseWeight>("CheckLeave",
                                      [](const st::ApiContext &c, st::TPWBaseWeight &r) {
                                          return st::CheckLeave(c, r, 0);
                                      }),
        recordCall<st::TPWBaseWeight>("CheckWaybillWeighing",
                                      [](const st::ApiContext &c, st::TPWBaseWeight &r) {
                                          return st::CheckWaybillWeighing(c, r, 0);
                                      }),
        recordCall<st::TPWBaseWeight>("SaveFirstWeight", st::SaveFirstWeight),
        recordCall<st::TPWBaseWeight>("SaveSecondWeight", st::SaveSecondWeight),
        recordCall<st::TPWBaseWeight>("SaveThirdWeight", st::SaveThirdWeight),
        recordCall<st::TPWBaseWeight>("SubmitWeightDifference", st::SubmitWeightDifference),
        recordCall<st::TPWBaseWeight>("DeleteFirstWeight", st::DeleteFirstWeight),
    };
    return list;
}

// The answer reader every call starts with.
void answer(const QString &text)
{
    const st::Answer a = st::ReadAnswer(text);
    require(a.readable() || !a.error.isEmpty());
    require(!a.ok() || a.readable());
    if (!a.readable())
        require(a.code() == -1);
    (void)a.message();
    (void)a.hasData();
    const nlohmann::json &first = a.firstListElement();
    require(first.is_null() || a.data().is_object());
}

// The remote configuration through the session: only the items a load may
// fill change, and never their keys.
void configuration(const QByteArray &body)
{
    rig().responder().set("/api/sys/meter/config/getMeterConfigPage", {200, body, {}});
    st::MeterConfig config;
    const st::MeterConfig before = config;
    st::LoadMeterConfig(config);
    require(config.items().size() == before.items().size());
    for (qsizetype i = 0; i < config.items().size(); ++i) {
        const st::TPWBaseConfig &item = config.items().at(i);
        require(item.configNo == before.items().at(i).configNo);
        if (config.loadKind(item.configNo) == st::ConfigLoad::Local)
            require(item.configName == before.items().at(i).configName);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    rig();
    const size_t pick = data[0] % (calls().size() + 2);
    FuzzedDataProvider in(data + 1, size - 1);
    if (pick == calls().size() + 1) {
        const std::string b = in.ConsumeRemainingBytesAsString();
        configuration(QByteArray(b.data(), qsizetype(b.size())));
        return 0;
    }
    // Up to three answers; later requests get the last one again.
    QStringList answers;
    for (int i = 0; i < 2 && in.remaining_bytes() > 0; ++i) {
        const std::string s = in.ConsumeRandomLengthString(4096);
        answers << QString::fromUtf8(s.data(), qsizetype(s.size()));
    }
    const std::string last = in.ConsumeRemainingBytesAsString();
    answers << QString::fromUtf8(last.data(), qsizetype(last.size()));
    if (pick == calls().size()) {
        for (const QString &a : answers)
            answer(a);
        return 0;
    }
    int asked = 0;
    st::ApiContext ctx;
    ctx.post = [&](const QString &, const QString &) { return answers.at(qMin<qsizetype>(asked++, answers.size() - 1)); };
    calls().at(pick).run(ctx);
    return 0;
}
