#pragma once

#include "backend/DeviceArchive.h"
#include "backend/MeterConfig.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QList>
#include <QString>
#include <QUrl>

#include <functional>

class QCheckBox;
class QLabel;
class QLineEdit;
class QTabWidget;

namespace st {

// ---- Rules (no widgets) -------------------------------------------------------

// "yyyy-MM-dd HH:mm 已运行时间= [d天 ][h小时 ]m分钟 " since `start`.
QString RunningTimeText(const QDateTime &start, const QDateTime &now);

// A version text the back office may hand us that is safe inside a file
// name: letters and digits in groups joined by ".", "_" or "-".
bool IsPlainVersion(const QString &version);

// Newer when the latest version is not empty and the current one sorts
// before it as text.
bool IsNewerVersion(const QString &current, const QString &latest);

// What an update would fetch. `latest` is the "Download" item's third value
// or the current version; the address is the "Download" value (its outside
// address configValue2 when the back office is not on the private network)
// followed by program tag, version and ".zip"; the package file lies in the
// program folder. A latest version that is not plain gives no address.
struct UpdatePlan {
    QString latest;
    QString address;
    QString packageName; // programTag + latest + ".zip"
    QString packageFile;
    bool newer = false;
};
UpdatePlan MakeUpdatePlan(const TPWBaseConfig &download, const QString &platformUrl, const QString &current,
                          const QString &programTag, const QString &homeFolder);

// True when the file holds a ZIP archive (its local-file or end-of-archive signature).
bool IsZipFile(const QString &fileName);

// The status line of the update tab.
QString VersionStatusText(const UpdatePlan &plan, const TPWBaseLoadometer &archive);

// One month check box: boxes 1 and 2 always show the two previous months
// (disabled without a folder); boxes 3 to 8 show older months that still
// have a folder, the rest stay hidden.
struct MonthBox {
    QString month; // "yyyy-MM"
    bool enabled = false;
    bool visible = false;
};
QList<MonthBox> MonthBoxes(const QDate &today, const std::function<bool(const QString &month)> &hasFolder);

// ---- Window --------------------------------------------------------------------

// What the version screen reads and does outside itself. The main window
// fills it from the station; tests replace the actions.
struct VersionContext {
    QString currentVersion;
    QString programTag;
    QDateTime startTime;
    QString platformUrl;
    TPWBaseConfig download; // the remote item "Download"
    TPWBaseLoadometer archive;
    QString *operatePasswordDigest = nullptr; // changed by a password change

    std::function<bool()> askOperationPassword; // unset: the guarded actions are refused
    std::function<bool(const QString &question)> askConfirmPlain;
    std::function<void(const QString &text)> showMessage;
    // The operation-password dialog checking `expectedDigest`.
    std::function<bool(const QString &caption, const QString &word, const QString &expectedDigest)> checkPassword;
    // The same dialog without a check; false when cancelled.
    std::function<bool(const QString &caption, const QString &word, QString &typed)> askNewPassword;
    std::function<bool(const QString &newDigest)> savePassword;

    std::function<bool(const QString &address, const QString &fileName)> fetch;
    std::function<bool(const QUrl &url)> openUrl;
    std::function<bool(const QString &file)> revealFile;
    std::function<bool(const QString &program, const QString &folder)> startProgram;
    std::function<void(int ms)> wait;
    std::function<qint64()> freeMegabytes;
};

// The defaults of the actions a context leaves unset (dialogs over `parent`,
// the desktop's openers, the real download and process start).
void FillVersionDefaults(VersionContext &context, QWidget *parent);

// "版本更新": version and update, password change, weight-service restart,
// folders and the removal of old log months.
class TFrmVersion : public QDialog {
    Q_OBJECT
public:
    enum Result { Nothing = 0, OpenDeviceSettings = 1, OpenAddressSettings = 4 };

    explicit TFrmVersion(VersionContext context, QWidget *parent = nullptr);

    int resultCode() const { return m_resultCode; }
    bool endProgram() const { return m_endProgram; }
    const UpdatePlan &plan() const { return m_plan; }

    // The buttons' actions.
    void DownloadAndUpdate();
    void ChangePassword();
    void RestartWeightService();
    void ClearMonths(bool images);
    void OpenTodayImages();
    void OpenProgramFolder();
    void OpenHelp();

protected:
    void showEvent(QShowEvent *event) override;

private:
    void buildMonths();
    void setBusy(const QString &text);
    void endBusy();
    void log(const QString &text) const;
    bool fetchPackage();

    VersionContext m_context;
    UpdatePlan m_plan;
    int m_resultCode = Nothing;
    bool m_endProgram = false;
    QTabWidget *m_tabs;
    QLabel *m_status;
    QLineEdit *m_version;
    QLineEdit *m_address;
    QLineEdit *m_runTime;
    QLabel *m_freeSpace;
    QLabel *m_busy;
    QList<QCheckBox *> m_debugBoxes;
    QList<QCheckBox *> m_imageBoxes;
};

} // namespace st
