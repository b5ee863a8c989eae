#include "devices/common/Bytes.h"
#include "devices/common/Crc16.h"

#include <gtest/gtest.h>

using st::ByteOrder;
using st::FromHexBytes;

namespace {

struct CrcCase {
    const char *name;
    QByteArray input;
    quint16 crc;
};

class CrcVectors : public ::testing::TestWithParam<CrcCase> {};

TEST_P(CrcVectors, MatchesKnownValue)
{
    EXPECT_EQ(st::Crc16Modbus(GetParam().input), GetParam().crc);
}

INSTANTIATE_TEST_SUITE_P(
    Crc16Modbus, CrcVectors,
    ::testing::Values(
        CrcCase{"CheckValue", QByteArrayLiteral("123456789"), 0x4B37},
        CrcCase{"Empty", {}, 0xFFFF},
        // Modbus RTU "read one holding register of slave 1": 01 03 00 00 00 01 84 0A.
        CrcCase{"RtuRequest", FromHexBytes("01 03 00 00 00 01"), 0x0A84},
        // Board frames from byte 2 to the end of the data.
        CrcCase{"BoardReadInputs", FromHexBytes("00 64 00 00 00 11 00 00"), 0xC835},
        CrcCase{"BoardDeviceCheck", FromHexBytes("00 64 00 00 00 14 00 00"), 0xC925},
        CrcCase{"BoardLeftLightOn", FromHexBytes("00 64 00 00 00 33 00 01 01"), 0x3FC2}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(CrcByteOrder, HighFirstAndLowFirstComeFromTheSameChecksum)
{
    QByteArray high = QByteArrayLiteral("123456789");
    QByteArray low = high;
    st::AppendCrc(high, ByteOrder::HighFirst);
    st::AppendCrc(low, ByteOrder::LowFirst);
    EXPECT_EQ(high.right(2), FromHexBytes("4B 37"));
    EXPECT_EQ(low.right(2), FromHexBytes("37 4B"));
    EXPECT_EQ(st::CrcBytes(0x0A84, ByteOrder::LowFirst), FromHexBytes("84 0A"));
}

TEST(CrcByteOrder, LowFirstFrameLeavesZeroRemainder)
{
    // A Modbus RTU frame with its checksum low byte first checks to 0: this
    // fails if the order or the reflection were wrong.
    for (const char *hex : {"01 03 00 00 00 01", "11 0F 00 13 00 0A 02 CD 01", "FF"}) {
        QByteArray frame = FromHexBytes(QString::fromLatin1(hex));
        st::AppendCrc(frame, ByteOrder::LowFirst);
        EXPECT_EQ(st::Crc16Modbus(frame), 0) << hex;
    }
}

} // namespace
