// Feeds arbitrary bytes to the PLC reply parsers. The first byte picks the
// coil count asked for, the rest is the reply.
#include "devices/common/ModbusFrames.h"
#include "devices/plc/PlcFrames.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const quint16 count = data[0];
    const QByteArray reply(reinterpret_cast<const char *>(data + 1), static_cast<qsizetype>(size - 1));
    const QByteArray request = st::plc::ReadCoilsRequest(0, st::plc::kInputsAddress, count);

    if (st::modbus::EchoesRequest(request, reply)) {
        if (const auto coils = st::plc::ParseReadCoilsReply(reply, count)) {
            for (const char *name : {"X0", "X7", "X10", "X13", "X8"})
                (void)st::plc::InputState(*coils, QString::fromLatin1(name));
        }
    }
    (void)st::plc::ParseReadCoilsReply(reply, count);
    return 0;
}
