// Feeds the lines a station-sim camera peer sends to the simulated camera
// backend's readers: raw bytes, and well-formed lines with arbitrary member
// values. Garbage must be ignored or refused, a plate's pictures must arrive
// exactly as sent, and the raw event of every family must describe only bytes
// it holds.
#include "devices/cameras/SimulatedCameraBackend.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using Backend = st::SimulatedCameraBackend;

// Decodes up to max drawn bytes as UTF-8, so byte sequences that are not valid UTF-8 still reach
// the backend as whatever text Qt's decoder makes of them.
QString text(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Keeps the drawn bytes untouched, so pictures can hold any byte value, zero included.
QByteArray bytes(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QByteArray(s.data(), qsizetype(s.size()));
}

// A member value of any JSON type.
QJsonValue anyValue(FuzzedDataProvider &in)
{
    // Picks one of six JSON kinds; case 4 wraps a short text in a one-element array, so members
    // read as strings can also arrive as arrays.
    switch (in.ConsumeIntegralInRange(0, 5)) {
    case 0:
        return QJsonValue::Null;
    case 1:
        return in.ConsumeBool();
    case 2:
        return in.ConsumeIntegral<int>();
    case 3:
        return in.ConsumeFloatingPoint<double>();
    case 4:
        return QJsonArray{text(in, 16)};
    default:
        return text(in, 64);
    }
}

// Builds the raw event of each of the four families from one parsed plate, and requires every
// event to name the family it was built for.
void checkRawEvents(const Backend::Plate &plate)
{
    for (st::CameraFamily f : {st::CameraFamily::Ice, st::CameraFamily::VisionZenith, st::CameraFamily::Dahua,
                               st::CameraFamily::HikVision}) {
        const st::CameraPlateEvent e = Backend::RawEvent(f, plate);
        if (e.family != f)
            std::abort();
        // Only Dahua events are checked for layout: both offsets must be non-negative, each slice
        // must end inside the buffer, and each slice must equal its picture; for example, a
        // 10-byte close-up at offset 4 needs a buffer of at least 14 bytes.
        if (f == st::CameraFamily::Dahua &&
            (e.sceneOffset < 0 || e.closeUpOffset < 0 || e.sceneOffset + e.sceneLength > e.buffer.size() ||
             e.closeUpOffset + e.closeUpLength > e.buffer.size() ||
             e.buffer.mid(e.closeUpOffset, e.closeUpLength) != plate.closeUp ||
             e.buffer.mid(e.sceneOffset, e.sceneLength) != plate.scene))
            std::abort();
    }
}

void rawLine(const QByteArray &line)
{
    // The same bytes are parsed by the backend and by Qt, and Qt's parse decides whether the line
    // is a JSON object at all.
    const Backend::PeerMessage m = Backend::ParsePeerLine(line);
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
    // Any message other than Ignored aborts when Qt fails to parse the line or finds an array or
    // scalar there.
    if (m.kind != Backend::PeerMessage::Ignored && (error.error != QJsonParseError::NoError || !doc.isObject()))
        std::abort(); // no message out of a line that is no JSON object
    if (m.kind == Backend::PeerMessage::PlateEvent)
        checkRawEvents(m.plate);

    // A login answer counted as ok must carry error 0 and come from a line that is a JSON object.
    const Backend::PeerLoginAnswer a = Backend::ParsePeerLoginAnswer(line);
    if (a.ok && (a.error != 0 || !doc.isObject()))
        std::abort();
}

// A line as the peer writes it, with arbitrary values in its members.
void structuredLine(FuzzedDataProvider &in)
{
    QJsonObject o;
    // Half the draws use one of the three known operations; otherwise op is arbitrary text, which
    // must come out Ignored unless it happens to spell a known one.
    const QString op = in.ConsumeBool() ? in.PickValueInArray<QString>({QStringLiteral("plate"),
                                                                        QStringLiteral("connection"),
                                                                        QStringLiteral("login")})
                                        : text(in, 16);
    o.insert(QStringLiteral("op"), op);
    // Both pictures are consumed from the input whichever branch follows; only in the clean branch
    // are they base64-encoded, so the parsed bytes can be compared exactly.
    const QByteArray closeUp = bytes(in, 256), scene = bytes(in, 256);
    const bool cleanPictures = in.ConsumeBool();
    if (cleanPictures) {
        o.insert(QStringLiteral("closeUp"), QString::fromLatin1(closeUp.toBase64()));
        o.insert(QStringLiteral("scene"), QString::fromLatin1(scene.toBase64()));
    } else {
        o.insert(QStringLiteral("closeUp"), anyValue(in));
        o.insert(QStringLiteral("scene"), anyValue(in));
    }
    // The plate text is drawn either way, but it is written and compared only when textPlate is
    // set.
    const bool textPlate = in.ConsumeBool();
    const QString plate = text(in, 48);
    o.insert(QStringLiteral("plate"), textPlate ? QJsonValue(plate) : anyValue(in));
    o.insert(QStringLiteral("colour"), in.ConsumeBool() ? QJsonValue(text(in, 16)) : anyValue(in));
    o.insert(QStringLiteral("state"), in.ConsumeBool() ? QJsonValue(in.PickValueInArray<QString>(
                                                             {QStringLiteral("back"), QStringLiteral("lost")}))
                                                       : anyValue(in));
    // Each of the four login-answer members is present only when a drawn bool says so, and it
    // holds a value of any JSON type.
    for (const char *key : {"ok", "error", "remaining", "channels"})
        if (in.ConsumeBool())
            o.insert(QLatin1String(key), anyValue(in));

    // The compact form keeps the whole object on one line, as the peer writes it.
    const QByteArray line = QJsonDocument(o).toJson(QJsonDocument::Compact);
    const Backend::PeerMessage m = Backend::ParsePeerLine(line);
    // A plate op must give a PlateEvent whatever the other members hold; pictures and plate are
    // compared only when they were written in their expected form.
    if (op == QLatin1String("plate")) {
        if (m.kind != Backend::PeerMessage::PlateEvent)
            std::abort();
        if (cleanPictures && (m.plate.closeUp != closeUp || m.plate.scene != scene))
            std::abort();
        if (textPlate && m.plate.plate != plate)
            std::abort();
        checkRawEvents(m.plate);
    } else if (op == QLatin1String("connection")) {
        const QJsonValue state = o.value(QStringLiteral("state"));
        // A Connection message is expected exactly when state is the string back or lost, and its
        // back flag must match which of the two it is.
        const bool known = state == QJsonValue(QStringLiteral("back")) || state == QJsonValue(QStringLiteral("lost"));
        if ((m.kind == Backend::PeerMessage::Connection) != known ||
            (known && m.back != (state.toString() == QLatin1String("back"))))
            std::abort();
    } else if (m.kind != Backend::PeerMessage::Ignored) {
        std::abort();
    }

    const Backend::PeerLoginAnswer a = Backend::ParsePeerLoginAnswer(line);
    // ok must be set exactly when the ok member is JSON true; a number 1 or the string true must
    // not count.
    if (a.ok != (o.value(QStringLiteral("ok")) == QJsonValue(true)))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input has no selector byte.
    if (size == 0)
        return 0;
    // The low bit of the first byte chooses raw bytes or a built line, and the rest of the input
    // feeds the chosen path.
    if (data[0] & 1) {
        rawLine(QByteArray(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1)));
    } else {
        FuzzedDataProvider in(data + 1, size - 1);
        structuredLine(in);
    }
    return 0;
}
