/*
 * Defines every persisted station setting in a fixed order, each with its section, default and
 * read rule, and keeps the current values as text in a hash keyed by key name alone.
 * TransferSettings walks that list through one IniSession. For a read, each key found in the file
 * is run through ApplyReadRule against the value already in memory; for write and delete, the
 * memory values are handed to the file unchanged. The definition list is built once on first use,
 * and resetToDefaults copies its defaults into memory.
 */
#include "core/StationSettings.h"

#include "core/DecimalFormat.h"
#include "core/SettingsStore.h"

#include <climits>

namespace st {

namespace {

using R = ReadRule;

void add(QList<SettingDef> &l, const QString &section, const QString &key, const QString &def, R rule)
{
    l.append(SettingDef{section, key, def, rule});
}

void addMain(QList<SettingDef> &l, const QString &key, const QString &def, R rule)
{
    add(l, kSectionMain, key, def, rule);
}

// One camera slot; plate and left only choose the default of its Type key.
struct CameraPosition {
    QString prefix; // "aLeft", "aMid"
    QString number; // "" or "2".."9"
    bool plate;
    bool left;
};

// Sixteen slots in this order: aLeft, aRight, aMid, aMid2 to aMid9, bLeft, bRight, bMid, bMid2 and
// bMid3. That order becomes the order of every camera key group in the file.
QList<CameraPosition> cameraPositions()
{
    QList<CameraPosition> p;
    p.append({QStringLiteral("aLeft"), {}, true, true});
    p.append({QStringLiteral("aRight"), {}, true, false});
    p.append({QStringLiteral("aMid"), {}, false, false});
    for (int i = 2; i <= 9; ++i)
        p.append({QStringLiteral("aMid"), QString::number(i), false, false});
    p.append({QStringLiteral("bLeft"), {}, true, true});
    p.append({QStringLiteral("bRight"), {}, true, false});
    p.append({QStringLiteral("bMid"), {}, false, false});
    for (int i = 2; i <= 3; ++i)
        p.append({QStringLiteral("bMid"), QString::number(i), false, false});
    return p;
}

QString cameraKey(const CameraPosition &c, const char *attribute)
{
    // The attribute goes between prefix and number, so aMid with "IP" and "3" gives aMidIP3, and a
    // slot without a number gives a key such as aLeftIP.
    return c.prefix + QLatin1String(attribute) + c.number;
}

QList<SettingDef> buildDefs()
{
    QList<SettingDef> l;
    add(l, kSectionMachine, keys::MachineCode, {}, R::S);

    add(l, kSectionLogin, keys::PlatformUrl, QStringLiteral("http://127.0.0.1:26350/"), R::S);
    add(l, kSectionLogin, keys::LoginUser, QStringLiteral("default"), R::S);
    add(l, kSectionLogin, QStringLiteral("PW_LoginTissueId"), {}, R::S);
    add(l, kSectionLogin, QStringLiteral("PW_LoginTissueName"), {}, R::S);
    add(l, kSectionLogin, keys::LoginPwd, {}, R::S);
    for (int i = 1; i <= 4; ++i)
        add(l, kSectionLogin, QStringLiteral("PW_WeightUrl%1").arg(i), {}, R::S);
    for (int i = 1; i <= 4; ++i)
        add(l, kSectionLogin, QStringLiteral("PW_WeightUrlNet%1").arg(i), {}, R::S);

    // Switch defaults are the texts "1" and "0", which are the same texts flag() and setFlag()
    // use.
    const QString on = QStringLiteral("1"), off = QStringLiteral("0");
    addMain(l, keys::LoadometerNameAlias, {}, R::SA);
    addMain(l, keys::WeightMessage, off, R::B1);
    addMain(l, QStringLiteral("exportWps"), on, R::B1);
    addMain(l, QStringLiteral("printZoom"), off, R::N);
    addMain(l, QStringLiteral("aShowSignalLight"), off, R::B1);
    addMain(l, QStringLiteral("aLeftPassage"), on, R::B0);
    addMain(l, QStringLiteral("aRightPassage"), on, R::B0);
    addMain(l, QStringLiteral("weightEmployeeNo"), {}, R::SA);
    addMain(l, keys::WeightEmployeeName, {}, R::SA);
    addMain(l, QStringLiteral("weightEmployeeTime"), {}, R::SA);
    addMain(l, QStringLiteral("printCompany"), QStringLiteral("vizi"), R::S);
    addMain(l, QStringLiteral("inputPrinter"), {}, R::S);
    addMain(l, QStringLiteral("outputPrinter"), {}, R::S);
    addMain(l, QStringLiteral("inputPrintCopies"), on, R::C);
    addMain(l, QStringLiteral("outputPrintCopies"), on, R::C);
    addMain(l, QStringLiteral("inputPrintOut"), on, R::T1);
    addMain(l, QStringLiteral("outputPrintOut"), on, R::T1);
    addMain(l, QStringLiteral("inputAutoArrive"), on, R::T1);
    addMain(l, QStringLiteral("inputOpenGate"), on, R::T1);
    addMain(l, QStringLiteral("outputOpenGate"), off, R::T0);
    addMain(l, QStringLiteral("outputOpenGateWeight"), off, R::T0);
    addMain(l, QStringLiteral("openGatePassword"), off, R::T0);
    for (const char *k : {"HandInput", "AutoWeight", "Idcard_aEnabled", "Idcard_bEnabled", "Idcard_aEqual",
                          "Idcard_bEqual", "Idcard_aCarNo", "Idcard_bCarNo", "ExternalCode_aEnabled",
                          "ExternalCode_bEnabled", "LocalDeviceTime", "finishWeightAutoClear"})
        addMain(l, QLatin1String(k), off, R::B1);
    addMain(l, keys::DiskMin, QStringLiteral("3000"), R::N);
    addMain(l, keys::DiskCount, QStringLiteral("6"), R::N);
    addMain(l, keys::PrintUnit, QStringLiteral("吨"), R::S);
    addMain(l, keys::DisplayUnit, QStringLiteral("吨"), R::S);

    addMain(l, QStringLiteral("weightIP"), {}, R::S);
    addMain(l, keys::WeightIPRate, QStringLiteral("700"), R::R700);
    addMain(l, QStringLiteral("aEnabled"), off, R::B1);
    addMain(l, QStringLiteral("bEnabled"), off, R::B1);
    addMain(l, QStringLiteral("aCaption"), {}, R::S);
    addMain(l, QStringLiteral("bCaption"), {}, R::S);
    // Capacity of a weighbridge in kilograms; the service's readings beyond it are faults.
    addMain(l, QStringLiteral("weightMaxKg"), QStringLiteral("200000"), R::S);
    addMain(l, keys::AInterval, QStringLiteral("10000"), R::S);
    addMain(l, keys::BInterval, QStringLiteral("10000"), R::S);
    addMain(l, QStringLiteral("aMaxLike"), QStringLiteral("60"), R::S);
    addMain(l, QStringLiteral("bMaxLike"), QStringLiteral("60"), R::S);
    addMain(l, QStringLiteral("aLimit"), off, R::B1);
    addMain(l, QStringLiteral("bLimit"), off, R::B1);

    const QList<CameraPosition> cams = cameraPositions();
    // Each attribute loop runs over all sixteen slots, so the keys are grouped by attribute rather
    // than by camera: every IP key comes first, then every Screen key, and so on.
    for (const auto &c : cams)
        addMain(l, cameraKey(c, "IP"), {}, R::S);
    for (const auto &c : cams)
        addMain(l, cameraKey(c, "Screen"), off, R::S);
    for (const auto &c : cams)
        addMain(l, cameraKey(c, "Enabled"), off, R::S);
    for (const auto &c : cams)
        addMain(l, cameraKey(c, "Refresh"), off, R::S);
    // Plate slots on the left default to "23", plate slots on the right to "1", and non-plate
    // slots to "21".
    for (const auto &c : cams)
        addMain(l, cameraKey(c, "Type"),
                c.plate ? (c.left ? QStringLiteral("23") : QStringLiteral("1")) : QStringLiteral("21"), R::K);
    for (const auto &c : cams) {
        const QString key = cameraKey(c, "Pwd");
        // The factory password of the Lane B entry camera as delivered.
        addMain(l, key, key == QLatin1String("bLeftPwd") ? QStringLiteral("qmtx408719") : QString(), R::S);
    }
    for (const char *k : {"aLeftMainStream", "aRightMainStream", "bLeftMainStream", "bRightMainStream"})
        addMain(l, QLatin1String(k), on, R::K);
    addMain(l, QStringLiteral("aMidtMainStream"), on, R::K);
    for (int i = 2; i <= 9; ++i)
        addMain(l, QStringLiteral("aMidtMainStream%1").arg(i), on, R::K);
    addMain(l, QStringLiteral("bMidtMainStream"), on, R::K);
    for (int i = 2; i <= 4; ++i)
        addMain(l, QStringLiteral("bMidtMainStream%1").arg(i), on, R::K);

    for (const char *k : {"man_aLeftIP", "man_aRightIP", "man_bLeftIP", "man_bRightIP", "rasterIP"})
        addMain(l, QLatin1String(k), {}, R::S);
    // On read, rasterIPRate and its max count are raised to at least 800 and 180, just as
    // weightIPRate is raised to 700.
    addMain(l, keys::RasterIPRate, QStringLiteral("800"), R::R800);
    addMain(l, QStringLiteral("rasterIPRateMaxCount"), QStringLiteral("180"), R::R180);
    addMain(l, QStringLiteral("raster_aenabled"), off, R::B1);
    addMain(l, QStringLiteral("raster_benabled"), off, R::B1);
    for (int i = 1; i <= 4; ++i)
        addMain(l, QStringLiteral("raster%1_caption").arg(i), {}, R::S);
    for (const char *k : {"signalLight01_caption", "signalLight23_caption", "signalLight45_caption",
                          "signalLight67_caption"})
        addMain(l, QLatin1String(k), {}, R::S);
    addMain(l, QStringLiteral("control_aEnabled"), off, R::B1);
    addMain(l, QStringLiteral("control_aLeftIp"), {}, R::S);
    addMain(l, QStringLiteral("control_aRightIp"), {}, R::S);
    for (const char *k : {"control_aLeftRaster", "control_aRightRaster", "control_aLeftSignalLight",
                          "control_aRightSignalLight"})
        addMain(l, QLatin1String(k), off, R::S);
    addMain(l, QStringLiteral("scanner_aLeftIp"), {}, R::S);
    addMain(l, QStringLiteral("scanner_aRightIp"), {}, R::S);

    // Each of the six serial ports adds its four keys together, so the file order runs port by
    // port.
    for (int n = 1; n <= 6; ++n) {
        addMain(l, QStringLiteral("mscomm%1_port").arg(n), off, R::N);
        addMain(l, QStringLiteral("mscomm%1_settings").arg(n), QStringLiteral("9600,n,8,1"), R::S);
        addMain(l, QStringLiteral("mscomm%1_usbVirtualize").arg(n), off, R::T0);
        // The device node of the port where its number does not say it (USB adapters).
        addMain(l, QStringLiteral("mscomm%1_device").arg(n), {}, R::SA);
    }
    addMain(l, keys::LogDebug, on, R::B1);
    // Seconds between attempts to register while the back office has not
    // registered the station; 0 waits for the operator's refresh.
    addMain(l, keys::RegistrationRetrySeconds, QStringLiteral("60"), R::N);
    // "1": the lanes work as the entry and exit of a factory gate.
    addMain(l, keys::GateMode, off, R::T0);
    // "1": the gate keeper's manual entry and exit buttons ask the operation
    // password first; off, they act at once.
    addMain(l, keys::GateButtonPassword, off, R::T0);

    // The operation password, kept as its double digest; the initial value
    // is the digest of "123456" and is changed from the maintenance screen.
    add(l, kSectionLogin, keys::OperatePwdDigest, QStringLiteral("14e1b600b1fd579f47433b88e8d85291"), R::S);
    // https to the back office: a CA file to trust, or "1" to allow an
    // unverified connection for a site that cannot present a valid certificate.
    add(l, kSectionLogin, keys::TlsCaFile, {}, R::S);
    add(l, kSectionLogin, keys::TlsInsecure, QStringLiteral("0"), R::T0);
    // The secondary back offices' login as delivered, until the remote
    // configuration names another; the password travels as this digest.
    const QString secondaryDigest = QStringLiteral("7c2f91d0b4e85a63f0d1c97b2a4e6f18");
    add(l, kSectionLogin, keys::InternalTransferLoginUser, QStringLiteral("Admin"), R::S);
    add(l, kSectionLogin, keys::InternalTransferLoginPwd, secondaryDigest, R::S);
    add(l, kSectionLogin, keys::Portel2LoginUser, QStringLiteral("Admin"), R::S);
    add(l, kSectionLogin, keys::Portel2LoginPwd, secondaryDigest, R::S);
    // Factory passwords of the camera families, used where a camera's own password is empty.
    addMain(l, keys::CameraPwdIce, QStringLiteral("907318"), R::S);
    addMain(l, keys::CameraPwdVisionZenith, QStringLiteral("qelvo"), R::S);
    addMain(l, keys::CameraPwdDahua, QStringLiteral("qmtx408719"), R::S);
    addMain(l, keys::CameraPwdHikVision, QStringLiteral("58062"), R::S);
    return l;
}

// A text that is not a number becomes the floor itself, and a smaller number is raised to it. With
// a floor of 700, "500" and "abc" both give "700", while "900" stays "900".
QString floorRule(const QString &t, int floor)
{
    const auto n = ParseWholeNumber(t);
    qint64 v = n ? *n : floor;
    if (v < floor)
        v = floor;
    return QString::number(v);
}

} // namespace

const QList<SettingDef> &StationSettingDefs()
{
    // Built on the first call only; the language guarantees this static is initialized once, even
    // when several callers arrive at the same time.
    static const QList<SettingDef> defs = buildDefs();
    return defs;
}

QString ApplyReadRule(ReadRule rule, const QString &text, const QString &current, const QString &defaultValue)
{
    const QString t = text.trimmed();
    const QString one = QStringLiteral("1"), zero = QStringLiteral("0");
    switch (rule) {
    case R::S:
        // An empty text keeps the value already in memory, not the definition's default.
        return t.isEmpty() ? current : t;
    case R::SA:
        return t;
    case R::B1:
        // B1 and T0 map the same way, as do B0 and T1. Only an exact "1" or "0" after trimming
        // decides the outcome, so " 1 " counts as "1", and "yes" falls to the rule's other value.
        return t == one ? one : zero;
    case R::B0:
        return t == zero ? zero : one;
    case R::T1:
        return t == zero ? zero : one;
    case R::T0:
        return t == one ? one : zero;
    case R::N: {
        const auto n = ParseWholeNumber(t);
        // Numbers outside the int range also fall back to the default, in line with what number()
        // accepts.
        return n && *n >= INT_MIN && *n <= INT_MAX ? QString::number(*n) : defaultValue;
    }
    case R::C: {
        const auto n = ParseWholeNumber(t);
        // A valid count of 2 or more is returned as the trimmed text, not re-formatted. Inputs
        // such as "0", "1", "-3" or a non-number give "1".
        return (!n || *n < 2) ? one : t;
    }
    case R::K: {
        if (t.isEmpty())
            return current;
        const auto n = ParseWholeNumber(t);
        // Unlike S, a non-empty text that is not a number becomes "1" instead of keeping the
        // current value.
        return n ? QString::number(*n) : one;
    }
    case R::R700:
        return t.isEmpty() ? current : floorRule(t, 700);
    case R::R800:
        return t.isEmpty() ? current : floorRule(t, 800);
    case R::R180:
        return t.isEmpty() ? current : floorRule(t, 180);
    }
    // Reached only for a rule value outside the listed ones, in which case the value in memory is
    // kept.
    return current;
}

StationSettings::StationSettings() { resetToDefaults(); }

void StationSettings::resetToDefaults()
{
    // Clearing first also drops any key set through setValue that is not in the definition list.
    m_values.clear();
    for (const SettingDef &d : StationSettingDefs())
        m_values.insert(d.key, d.defaultValue);
}

QString StationSettings::value(const QString &key) const { return m_values.value(key); }

// Any key is accepted, including one absent from the definitions; such a key lives only in memory,
// because TransferSettings walks the definitions alone.
void StationSettings::setValue(const QString &key, const QString &value) { m_values.insert(key, value); }

int StationSettings::number(const QString &key, int fallback) const
{
    const auto n = ParseWholeNumber(value(key));
    // A stored "abc", or a number beyond int such as "3000000000", returns fallback.
    return n && *n >= INT_MIN && *n <= INT_MAX ? int(*n) : fallback;
}

bool StationSettings::TransferSettings(int mode)
{
    // Modes 3, 4 and 5 act as 0, 1 and 2; any other mode fails without opening the file.
    if (mode >= 3 && mode <= 5)
        mode -= 3;
    if (mode < 0 || mode > 2)
        return false;
    IniSession session;
    // Overwritten on every accepted transfer, so it describes only the latest one.
    m_readError = session.readError();
    for (const SettingDef &d : StationSettingDefs()) {
        // The buffer starts as the value in memory. A write stores it, and a read that finds
        // nothing leaves both the buffer and memory untouched.
        QString buffer = value(d.key);
        // Only a successful read changes memory. Keys of a section erased for its delete mark
        // report as missing and keep whatever memory holds, which equals the default only if
        // nothing else has set it.
        if (session.access(d.section, d.key, buffer, mode) && mode == IniRead)
            m_values.insert(d.key, ApplyReadRule(d.rule, buffer, value(d.key), d.defaultValue));
    }
    // The result comes from the commit: true when nothing changed or the save succeeded, and false
    // when the session refused to write or the save failed.
    return session.commit();
}

} // namespace st
