// Feeds arbitrary bytes to the readers of the station's own files and of the
// texts that become file names or addresses: the settings file with every
// read rule, the grid layouts, the camera hand-off file, the local path of a
// back-office picture and the URL encoder. The first byte picks the reader.
// Each result is checked against what its callers rely on.
#include "core/Address.h"
#include "core/DecimalFormat.h"
#include "core/GridLayouts.h"
#include "core/HomePaths.h"
#include "core/IniFile.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"
#include "core/TextCodec.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/SimulatedCameraBackend.h"
#include "screens/RemotePicture.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <fuzzer/FuzzedDataProvider.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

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
    QTemporaryDir dir; // the home of the files under test, gone when the run ends
    st::SimulatedCameraBackend backend;
    std::unique_ptr<st::TKVCamera> camera;

    Rig()
    {
        st::setHome(st::HomePaths(dir.path()));
        st::home().ensureFolders();
        backend.setRemotePeer({});
        camera = std::make_unique<st::TKVCamera>(backend, 21);
    }
};

Rig &rig()
{
    static Rig r;
    return r;
}

QByteArray rest(FuzzedDataProvider &in)
{
    const std::vector<uint8_t> b = in.ConsumeRemainingBytes<uint8_t>();
    return QByteArray(reinterpret_cast<const char *>(b.data()), qsizetype(b.size()));
}

QString text(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    require(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    require(f.write(bytes) == bytes.size());
}

bool isSwitch(const QString &v) { return v == QLatin1String("0") || v == QLatin1String("1"); }

bool isWholeNumber(const QString &v, qint64 floor = LLONG_MIN)
{
    const auto n = st::ParseWholeNumber(v);
    return n && QString::number(*n) == v && *n >= floor;
}

// What each read rule promises its users.
void checkRule(const st::SettingDef &d, const QString &read, const QString &fileText)
{
    using R = st::ReadRule;
    const QString t = fileText.trimmed();
    switch (d.rule) {
    case R::S:
        require(read == (t.isEmpty() ? d.defaultValue : t));
        break;
    case R::SA:
        require(read == t);
        break;
    case R::B1:
    case R::B0:
    case R::T1:
    case R::T0:
        require(isSwitch(read));
        break;
    case R::N:
        require(read == d.defaultValue || (isWholeNumber(read) && read.toLongLong() >= INT_MIN
                                           && read.toLongLong() <= INT_MAX));
        break;
    case R::C:
        require(read == QLatin1String("1") || (read == t && st::ParseWholeNumber(t).value_or(0) >= 2));
        break;
    case R::K:
        require(read == d.defaultValue || read == QLatin1String("1") || isWholeNumber(read));
        break;
    case R::R700:
        require(read == d.defaultValue || isWholeNumber(read, 700));
        break;
    case R::R800:
        require(read == d.defaultValue || isWholeNumber(read, 800));
        break;
    case R::R180:
        require(read == d.defaultValue || isWholeNumber(read, 180));
        break;
    }
}

// The settings file as the station reads it at start, then written back and
// read again: every value comes back the same.
void settingsFile(FuzzedDataProvider &in)
{
    st::IniFile file;
    file.parse(st::DecodeUtf8OrGbk(rest(in)));
    bool changed = false;
    for (const st::SettingDef &d : st::StationSettingDefs()) {
        QString value = d.defaultValue;
        if (!st::IniAccessIn(file, d.section, d.key, value, st::IniRead, changed))
            continue;
        checkRule(d, st::ApplyReadRule(d.rule, value, d.defaultValue, d.defaultValue), value);
    }

    st::IniFile again;
    again.parse(st::DecodeUtf8OrGbk(file.text().toUtf8()));
    for (const QString &section : file.sections())
        for (const QString &key : file.keys(section))
            require(again.hasKey(section, key) && again.value(section, key) == file.value(section, key));
}

class Columns : public st::GridColumns {
public:
    std::vector<int> widths;
    int columnCount() const override { return int(widths.size()); }
    int columnWidth(int column) const override { return widths.at(size_t(column)); }
    void setColumnWidth(int column, int width) override { widths.at(size_t(column)) = width; }
    void setColumnResizing(bool) override {}
};

// A layout file from anywhere applied to a grid: hidden columns stay hidden,
// shown ones stay shown, and a saved layout reads back as saved.
void gridLayouts(FuzzedDataProvider &in)
{
    Columns grid;
    const int count = in.ConsumeIntegralInRange(0, 12);
    for (int c = 0; c < count; ++c)
        grid.widths.push_back(in.ConsumeBool() ? 0 : in.ConsumeIntegralInRange(1, 600));
    const int mode = in.PickValueInArray({st::GridApplyDefault, st::GridApplyPublic, st::GridApplyNamed});
    // Layout names are the program's own (form and grid names), never outside text.
    static const char alphabet[] = "FRMAIN_PUBLICWEIGHTADVGRID0123456789!@#";
    QString layout;
    for (int n = in.ConsumeIntegralInRange(0, 24); n > 0; --n)
        layout += QLatin1Char(alphabet[in.ConsumeIntegralInRange<size_t>(0, sizeof(alphabet) - 2)]);
    writeFile(st::home().gridFile(), rest(in));

    const std::vector<int> before = grid.widths;
    st::GridWidthsAccess(grid, mode, layout);
    require(grid.widths.size() == before.size());
    for (size_t c = 0; c < before.size(); ++c)
        require((before[c] == 0) == (grid.widths[c] == 0) && grid.widths[c] >= 0);

    if (layout.trimmed().isEmpty())
        return;
    const std::vector<int> saved = grid.widths;
    require(st::GridWidthsAccess(grid, st::GridSaveNamed, layout));
    require(st::GridWidthsAccess(grid, st::GridApplyNamed, layout));
    require(grid.widths == saved);
}

// The camera hand-off file: a plate handed over fits the 16-byte field and
// carries no line breaks into the next write.
void cameraHandoff(FuzzedDataProvider &in)
{
    const int selector = in.ConsumeIntegralInRange(-1, 3);
    writeFile(st::home().bin() + QStringLiteral("/kvConfig.ini"), rest(in));
    st::TKVCamera &camera = *rig().camera;
    if (!camera.ReadHandoff(selector))
        return;
    const st::TKVCamera::Handoff h = camera.handoff();
    require(selector <= 2 && h.cameraNumber != 0);
    require(st::EncodeGbk(h.plate).size() <= 16);
    for (const QString &t : {h.plate, h.colour})
        for (QChar c : t)
            require(c.unicode() >= 0x20 && c != QChar(0x7F));
}

// The local copy of a back-office picture stays below the Log folder.
void pictureCachePath(FuzzedDataProvider &in)
{
    const QString base = in.ConsumeBool() ? QStringLiteral("http://10.0.0.1:9000/") : text(in, 64);
    const QString path = text(in, 200);
    const QString local = st::RemotePictureCachePath(base, path);
    if (local.isEmpty())
        return;
    const QString log = st::home().log() + QLatin1Char('/');
    require(local.startsWith(log) && local.size() > log.size());
    require(QDir::cleanPath(local) == local);
    for (const QString &segment : local.mid(log.size()).split(QLatin1Char('/'))) {
        require(!segment.isEmpty() && segment != QLatin1String(".") && segment != QLatin1String(".."));
        for (QChar c : segment)
            require(c.unicode() >= 0x20 && !QStringLiteral("\\:*?\"<>|").contains(c));
    }
}

// A query value: only unreserved characters and escapes, and it decodes back.
void urlEncoder(FuzzedDataProvider &in)
{
    const QString value = QString::fromUtf8(rest(in));
    const QString encoded = st::EncodeUrlComponent(value);
    for (QChar c : encoded) {
        const char16_t u = c.unicode();
        require((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z') || (u >= '0' && u <= '9')
                || QStringLiteral("-._~%").contains(c));
    }
    require(QUrl::fromPercentEncoding(encoded.toLatin1()) == value);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    rig();
    // The first byte picks the reader; the rest is its input.
    FuzzedDataProvider in(data + 1, size - 1);
    switch (data[0] % 5) {
    case 0:
        settingsFile(in);
        break;
    case 1:
        gridLayouts(in);
        break;
    case 2:
        cameraHandoff(in);
        break;
    case 3:
        pictureCachePath(in);
        break;
    default:
        urlEncoder(in);
        break;
    }
    return 0;
}
