#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

namespace st {

// Upper case, no blanks, "O" -> "0" and "I" -> "1".
QString NormalizePlateText(const QString &text);

// Plate colours as Chinese text.
// Dahua English words ("yellow" -> "黄色"), compared without case; other words unchanged.
QString DahuaColourFromWord(const QString &word);
// Dahua RGBA main colour; an unknown value gives an empty text.
QString DahuaColourFromRgba(quint32 rgba);
// HikVision colour code 0-4; other codes give an empty text.
QString HikColourFromCode(int code);

// A fixed-size text field of a device record: up to the first zero byte and
// at most `fieldBytes` bytes, decoded from GBK; a character cut in half at the
// end is dropped.
QString FieldText(const QByteArray &bytes, int fieldBytes);

// GBK bytes of `text`, at most `maxBytes`, cut between characters.
QByteArray GbkCut(const QString &text, int maxBytes);

// A plate or snapshot text made fit for a file name: no path separators,
// "..", control or reserved characters; at most 32 characters.
QString SafePictureText(const QString &text);

// Relative folder "Log/carImage/yyyy-MM/dd" of the given moment.
QString PictureFolder(const QDateTime &at);
// "yyyyMMddHHmmss-" + number + text + "-" + guid + ("_plate") + extension,
// under PictureFolder; relative to the program folder.
QString PicturePath(const QDateTime &at, int cameraNumber, const QString &text, const QString &guid32,
                    bool closeUp, const QString &extension);

// The 华夏智信 LED controller frames sent through the camera's serial port.
// Voice (command 48): 00 64 FF FF 30, length, parameter, text, CRC.
// Screen (command 98): 00 64 FF FF 62, length, 19 line bytes, text, CRC.
// The text is cut so that the one-byte length field stays valid. Empty for
// other commands.
QByteArray IceLedFrame(const QString &text, int command, int line);
constexpr int kIceVoiceTextMax = 254;  // length byte = text + 1
constexpr int kIceScreenTextMax = 236; // length byte = text + 19

// Dahua voice: the trimmed text in at most four parts of 250 characters.
QStringList DahuaVoiceParts(const QString &text);

// A text that goes into an INI value: line breaks and other control
// characters removed.
QString IniSafeText(const QString &text);

} // namespace st
