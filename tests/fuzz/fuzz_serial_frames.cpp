// Feeds arbitrary bytes to the serial frame parsers and the line settings
// reader; any input must be judged without reading outside it.
#include "devices/serial/LineSettings.h"
#include "devices/serial/SerialFrames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    for (const int type : {0, 1, 2, 5, 6, 7, 8, 10, 11})
        (void)st::serial::ParseFrameBytes(bytes, type);
    // Latin-1 keeps every byte as one character, as a text-mode port would.
    const QString latin = QString::fromLatin1(bytes);
    for (const int type : {0, 1, 2, 5, 6, 7, 8, 10, 11})
        (void)st::serial::ParseFrame(latin, type);
    for (const int tag : {5, 6, 10, 11})
        (void)st::serial::TestWindowLine(bytes, tag);
    (void)st::serial::ReverseHexPairs(latin);
    (void)st::serial::ParseLineSettings(latin);
    (void)st::serial::ParseSerialMap(latin);
    return 0;
}
