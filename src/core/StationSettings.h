#pragma once

#include <QHash>
#include <QList>
#include <QString>

namespace st {

// How a text read from the settings file becomes the value in memory
// (the text is trimmed first).
enum class ReadRule {
    S,    // taken only if not empty
    SA,   // taken as is, also when empty
    B1,   // switch: on exactly when "1"
    B0,   // switch: on unless "0"
    T1,   // text switch: "1" unless "0"
    T0,   // text switch: "0" unless "1"
    N,    // whole number, the definition's default when not a number
    C,    // copies: below 2 or not a number gives "1"
    K,    // kind code: when not empty the number, "1" when not a number
    R700, // interval floors: when not empty the number (floor when not a number), raised to the floor
    R800,
    R180,
};

struct SettingDef {
    QString section;
    QString key;
    QString defaultValue; // switches as "1"/"0"
    ReadRule rule;
};

// Sections of the settings file.
inline const QString kSectionMachine = QStringLiteral("KavoMachine");
inline const QString kSectionLogin = QStringLiteral("KavoLoginUser");
inline const QString kSectionMain = QStringLiteral("FrmMain_publicWeight");

// Every persisted setting in the order the settings file is read and written.
const QList<SettingDef> &StationSettingDefs();

// Applies a read rule to a text from the file. `current` is the value in
// memory, kept where the rule says an empty text changes nothing.
QString ApplyReadRule(ReadRule rule, const QString &text, const QString &current, const QString &defaultValue);

// Every local setting, held as text ("1"/"0" for switches). Unknown keys
// read as empty text.
class StationSettings {
public:
    StationSettings();

    void resetToDefaults();
    QString value(const QString &key) const;
    void setValue(const QString &key, const QString &value);
    bool flag(const QString &key) const { return value(key) == QLatin1String("1"); }
    void setFlag(const QString &key, bool on) { setValue(key, on ? QStringLiteral("1") : QStringLiteral("0")); }
    // The value as a whole number, `fallback` when it is not one.
    int number(const QString &key, int fallback) const;

    // Walks the whole list: 0 read, 1 write, 2 delete (3, 4, 5 are the same).
    // Read fills memory from the file; write and delete leave memory as it is.
    // The file is opened once and written back once.
    bool TransferSettings(int mode);
    // Why the last transfer could not read the settings file; empty when it could.
    QString readError() const { return m_readError; }

private:
    QHash<QString, QString> m_values;
    QString m_readError;
};

// Keys used across the station.
namespace keys {
inline const QString MachineCode = QStringLiteral("MachineCode");
inline const QString PlatformUrl = QStringLiteral("PW_PlatformUrl");
inline const QString LoginUser = QStringLiteral("PW_LoginUser");
inline const QString LoginPwd = QStringLiteral("PW_LoginPwd");
inline const QString OperatePwdDigest = QStringLiteral("PW_OperatePwdDigest");
inline const QString LoginTissueId = QStringLiteral("PW_LoginTissueId");
inline const QString TlsCaFile = QStringLiteral("PW_TlsCaFile");
inline const QString TlsInsecure = QStringLiteral("PW_TlsInsecure");
// Logins of the secondary back offices (user and password digest).
inline const QString InternalTransferLoginUser = QStringLiteral("internalTransferLoginUser");
inline const QString InternalTransferLoginPwd = QStringLiteral("internalTransferLoginPwd");
inline const QString Portel2LoginUser = QStringLiteral("portel2LoginUser");
inline const QString Portel2LoginPwd = QStringLiteral("portel2LoginPwd");
inline const QString LoadometerNameAlias = QStringLiteral("loadometerNameAlias");
inline const QString WeightEmployeeName = QStringLiteral("weightEmployeeName");
inline const QString PrintUnit = QStringLiteral("printUnit");
inline const QString DisplayUnit = QStringLiteral("displayUnit");
inline const QString WeightIPRate = QStringLiteral("weightIPRate");
inline const QString RasterIPRate = QStringLiteral("rasterIPRate");
inline const QString AInterval = QStringLiteral("aInterval");
inline const QString BInterval = QStringLiteral("bInterval");
inline const QString AutoWeight = QStringLiteral("AutoWeight");
inline const QString IdcardAEnabled = QStringLiteral("Idcard_aEnabled");
inline const QString IdcardBEnabled = QStringLiteral("Idcard_bEnabled");
inline const QString DiskMin = QStringLiteral("diskMin");
inline const QString DiskCount = QStringLiteral("diskCount");
inline const QString LogDebug = QStringLiteral("logDebug");
inline const QString RegistrationRetrySeconds = QStringLiteral("registrationRetrySeconds");
inline const QString GateMode = QStringLiteral("gateMode");
inline const QString GateButtonPassword = QStringLiteral("gateButtonPassword");
inline const QString WeightMessage = QStringLiteral("weightMessage");
// Factory passwords of the camera families (empty camera password).
inline const QString CameraPwdIce = QStringLiteral("cameraPwdIce");
inline const QString CameraPwdVisionZenith = QStringLiteral("cameraPwdVisionZenith");
inline const QString CameraPwdDahua = QStringLiteral("cameraPwdDahua");
inline const QString CameraPwdHikVision = QStringLiteral("cameraPwdHikVision");
} // namespace keys

} // namespace st
