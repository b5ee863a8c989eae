#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

#include <vector>

namespace st {

class TPWBaseWeight;

// The text of an arrival ticket's QR code. Mode 0: the weighing number;
// mode 1: number, plate and arrival weight ("0.####"). Modes above 1 and
// below 0 count as 0.
QString BuildArriveQrText(const TPWBaseWeight &record, int mode);

// The bytes the code carries: the text as UTF-8 behind a byte-order mark.
QByteArray ArriveQrPayload(const QString &text);

// The module matrix of a QR code for `payload` (row-major, true = dark),
// and its width in modules; empty when the payload cannot be encoded.
struct QrMatrix {
    int width = 0;
    std::vector<bool> dark;
    bool at(int x, int y) const { return dark[size_t(y) * size_t(width) + size_t(x)]; }
};
QrMatrix EncodeQr(const QByteArray &payload);

// The code drawn black on white, 10 pixels per module, with a quiet zone of
// one module; a null image when it cannot be encoded.
constexpr int kQrPixelsPerModule = 10;
constexpr int kQrQuietModules = 1;
QImage DrawQr(const QrMatrix &matrix);
// DrawQr as PNG bytes; empty on failure.
QByteArray QrPng(const QByteArray &payload);

} // namespace st
