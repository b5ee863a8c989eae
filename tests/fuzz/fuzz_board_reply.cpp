// Feeds arbitrary bytes to the controller board's reply parsers; any input
// must be judged without reading outside it.
#include "devices/board/BoardFrames.h"
#include "devices/board/ModbusTcpFrames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    static const QByteArray request = st::board::BuildFrame(st::board::kAddress, st::board::ReadInputs);

    (void)st::board::FrameLength(bytes);
    (void)st::board::ReplyMatches(request, bytes);
    if (const auto reply = st::board::ParseBoardReply(bytes)) {
        (void)st::board::IsSuccess(*reply);
        (void)st::board::ErrorText(*reply);
        (void)st::board::ParseInputs(*reply);
    }
    static const QByteArray modbusRequest = st::mbtcp::ReadRequest(1, 3, 13, 2);
    (void)st::mbtcp::CheckReply(QStringLiteral("PDC6000"), modbusRequest, bytes);
    return 0;
}
