#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include <optional>

namespace st {

// Frames of the KeLiDB-D1 controller board (TCP port 5000):
//   AA 55 | 00 | address | 00 00 | 00 command | length n (BE) | data[n] | CRC (high first) | AF
// The checksum is CRC-16/MODBUS over the bytes from offset 2 up to the data's end.
// Requests and replies share the layout. These functions are pure and take
// any bytes from the wire without reading outside them.
namespace board {

inline constexpr quint16 kPort = 5000;
inline constexpr quint8 kAddress = 100; // the only address this board type uses
inline constexpr quint8 kStatusOk = 0xF0;
inline constexpr int kFrameOverhead = 13;

enum Command : quint8 {
    ReadInputs = 0x11,
    DeviceCheck = 0x14,
    SetClock = 0x21,
    SetLeftLight = 0x33,
    SetRightLight = 0x35,
    SpeakText = 0x61,
    LedTextPermanent = 0x80,
    LedTextSecondForm = 0x81,
};

struct BoardReply {
    quint8 address = 0;
    quint8 command = 0;
    QByteArray data;
};

// The curtain and light bits of a 0x11 reply (1 = set).
struct BoardInputs {
    int leftRaster = 0;
    int rightRaster = 0;
    int leftSignalLight = 0;
    int rightSignalLight = 0;
};

QByteArray BuildFrame(quint8 address, quint8 command, const QByteArray &data = {});

// Total length of the frame that starts `buffer` once its length field has
// arrived; negative while more bytes are needed. A buffer that does not
// start with AA 55 counts as complete, so nobody waits for the rest of junk.
qsizetype FrameLength(const QByteArray &buffer);

// A whole, well-formed frame at the start of `bytes` (markers, length and
// checksum right); trailing bytes after it are ignored.
std::optional<BoardReply> ParseBoardReply(const QByteArray &bytes);

// The board's reply to `request`: bytes 0-3 (marker, reserved, address) and
// 6-7 (command) equal the request's.
bool ReplyMatches(const QByteArray &request, const QByteArray &reply);

// A setting command succeeded when the first data byte is F0; otherwise the
// data is the board's error text.
bool IsSuccess(const BoardReply &reply);
QString ErrorText(const BoardReply &reply);

// Reply data of command 0x11: byte 1 bit 3 left curtain, byte 1 bit 4 right
// curtain (the input bit next to the left curtain's), byte 2 bit 3 left
// light, byte 2 bit 4 right light.
std::optional<BoardInputs> ParseInputs(const BoardReply &reply);

// Light level byte: 1..255 pass, anything else becomes 0.
quint8 LightLevel(int level);

// Data of the LED commands: permanent form line, p2, p1, p1, text; second
// form line, 0, p2, p1, text. Text in GBK, no terminator.
QByteArray LedTextData(int line, bool secondForm, const QString &text, int p1, int p2);

// Weekday byte from a long day name: 星期一/周一 .. 星期六/周六 1..6,
// 星期天/周天 7, any other name (星期日 included) 0.
quint8 WeekdayByte(const QString &dayName);
// yy MM dd HH nn ss weekday, each as BCD of its two decimal digits.
QByteArray ClockData(const QDateTime &at, const QString &dayName);
// The day name the station's Chinese system would give for the date.
QString ChineseDayName(const QDate &date);

} // namespace board
} // namespace st
