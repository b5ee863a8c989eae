// Feeds arbitrary bytes to the readers of field-device input: the local
// weight service's answer and its conversion to a reading, the lanes' serial
// receive buffering, and the network scanner's data handler. The first byte
// picks the reader. Whatever arrives, the lanes get readings they can show
// and codes they can use.
#include "core/DecimalFormat.h"
#include "core/HomePaths.h"
#include "devices/scanner/KavoScanner.h"
#include "devices/serial/LaneSerialReceiver.h"
#include "devices/serial/SerialFrames.h"
#include "devices/weightservice/WeightService.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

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

    Rig()
    {
        // Log writes fail quietly below a path that cannot exist.
        st::setHome(st::HomePaths(QStringLiteral("/dev/null/station-fuzz")));
    }
};

QByteArray bytes(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A reading the lane shows and compares: a finite decimal.
bool showable(const QString &reading)
{
    const auto v = st::ParseDecimal(reading);
    return v && std::isfinite(*v) && !reading.contains(QLatin1Char('e'), Qt::CaseInsensitive);
}

// Answers of the weight service, tick after tick.
void weightService(FuzzedDataProvider &in)
{
    QStringList answers;
    const int ticks = in.ConsumeIntegralInRange(1, 4);
    for (int i = 0; i < ticks; ++i)
        answers << QString::fromUtf8(bytes(in, 2048));
    int asked = 0;
    st::WeightService service([&](const QString &) { return answers.at(qMin<qsizetype>(asked++, answers.size() - 1)); });
    service.weightIP = QStringLiteral("10.0.0.5"); // not this computer: nothing is restarted
    static const char *const sources[] = {"", "comm", "comm2", "comm3", "demo"};
    for (int lane = 0; lane < st::WeightService::kLanes; ++lane) {
        service.readingOn[size_t(lane)] = in.ConsumeBool();
        service.sourceName[size_t(lane)] = QLatin1String(in.PickValueInArray(sources));
    }
    service.countWeight = in.ConsumeBool() ? QStringLiteral("2") : QStringLiteral("3");
    service.SetUnit(in.ConsumeBool() ? QStringLiteral("Kg") : QStringLiteral("吨"));
    service.pumpEvents = [] {};
    service.sleepMs = [](int) {};
    service.startProgram = [](const QString &, const QString &) { return false; };
    for (int i = 0; i < ticks; ++i) {
        service.Tick();
        for (int lane = 0; lane < st::WeightService::kLanes; ++lane) {
            const st::WeighbridgeReading &r = service.reading(lane);
            require(showable(r.current) && showable(r.previous) && showable(r.older));
            require(!r.stable || service.readingOn[size_t(lane)]);
        }
        require(!service.weightBusy);
    }
    const QString converted = service.ConvertReading(QString::fromUtf8(bytes(in, 64)));
    require(showable(converted));
}

// Chunks of a lane's reader port as they arrive, for any tag the port may be
// opened with; every value handed on is one the lane can take.
void laneSerial(FuzzedDataProvider &in)
{
    st::serial::LaneSerialReceiver receiver(in.ConsumeBool() ? st::serial::LaneSerialRoleA()
                                                             : st::serial::LaneSerialRoleB());
    receiver.setUsbVirtual(in.ConsumeBool(), in.ConsumeBool());
    int handedOn = 0;
    receiver.onCodeScanned = [&](const QString &code) {
        ++handedOn;
        require(!code.contains(QLatin1Char('\r')) && !code.contains(QLatin1Char('\n')));
    };
    receiver.onCardRead = [&](const QString &) { ++handedOn; };
    receiver.onIndicatorWeight = [&](const QString &, bool) { ++handedOn; };
    const int tag = in.PickValueInArray({int(st::serial::TagIndicatorZrSt), int(st::serial::TagScannerLine),
                                         int(st::serial::TagCardFull), int(st::serial::TagCard8Hex),
                                         int(st::serial::TagIndicatorSigned), 0});
    qsizetype fed = 0;
    while (in.remaining_bytes() > 0) {
        const st::serial::CommEvent event = in.ConsumeIntegralInRange(0, 15) == 0 ? st::serial::CommEvent::Overflow
                                                                           : st::serial::CommEvent::Receive;
        const QByteArray chunk = bytes(in, 256);
        fed += chunk.size();
        receiver.Receive(nullptr, event, chunk, tag);
        require(receiver.buffer().size() <= fed);
    }
    (void)handedOn;
}

// Packets of the network scanner: each is one code, cut to the receive size.
void networkScanner(FuzzedDataProvider &in)
{
    static st::TKavoScanner scanner{QStringLiteral("kavoNT371Reader")};
    while (in.remaining_bytes() > 0) {
        const QByteArray packet = bytes(in, 3 * st::TKavoScanner::kReceiveLimit);
        scanner.DeliverData(packet);
        if (!packet.isEmpty())
            require(scanner.barcode().size() <= st::TKavoScanner::kReceiveLimit);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Rig rig;
    if (size == 0)
        return 0;
    FuzzedDataProvider in(data + 1, size - 1);
    switch (data[0] % 3) {
    case 0:
        weightService(in);
        break;
    case 1:
        laneSerial(in);
        break;
    default:
        networkScanner(in);
        break;
    }
    return 0;
}
