#pragma once

#include <QByteArray>
#include <QString>

namespace st::serial {

// Event tags a port is opened with; the receive handler picks the device
// format by the tag, and the tag doubles as the parser type.
enum EventTag : int {
    TagIndicatorZrSt = 5,   // "ZR"/"ST" lines ending in CR LF
    TagScannerLine = 6,     // QR-code scanner text lines ending in CR LF
    TagCardFull = 7,        // IC-card reader, full number, CR LF ETX
    TagCard8Hex = 8,        // IC-card reader, 8-digit hexadecimal number, CR LF ETX
    TagIndicatorSigned = 10,   // signed 6-digit weight, no frame end
    TagIndicatorReversed = 11, // "=" and reversed 6-digit weight, no frame end
};

// Parser types without an event tag of their own.
enum ParserType : int {
    ParserSigned6Dp = 0,        // sign, 6 digits, decimal-places digit
    ParserReversed7 = 1,        // "=", 7 reversed characters, sign
    ParserToledoContinuous = 2, // STX, status bytes, weight, tare, CR
};

inline constexpr char kStx = '\x02';
inline constexpr char kEtx = '\x03';

struct FrameValue {
    bool taken = false; // a value was taken
    QString value;
    bool stable = false;
};

// Reads one received text with the given parser type. Pure: any text and any
// type give an answer; unknown types and malformed frames give taken=false.
FrameValue ParseFrame(const QString &text, int parserType);

// The same for received bytes, decoded as the device's code page (GBK; the
// frame markers are ASCII and cannot occur inside a GBK character).
FrameValue ParseFrameBytes(const QByteArray &bytes, int parserType);

// Card frames: the hexadecimal digit pairs in reverse order ("047BC4" ->
// "C47B04"); an odd digit left over stays a group of its own.
QString ReverseHexPairs(const QString &hex);

// A line the serial test window shows for one received chunk, empty when the
// chunk gives nothing (tags 5, 6: a chunk ending in CR LF; tags 10, 11: a
// chunk longer than 6 characters). Weights get "KG" appended.
QString TestWindowLine(const QByteArray &chunk, int eventTag);

} // namespace st::serial
