#pragma once

#include "backend/DeviceArchive.h"

#include <QDialog>
#include <QStringList>

#include <functional>
#include <optional>

class QButtonGroup;
class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QStackedWidget;
class QVBoxLayout;

namespace st {

class MeterConfig;
class StationSettings;

// A back-office address the station may use: http or https with a host.
bool IsWebAddress(const QString &address);
// "内网地址" for a local-network address, else "外网地址".
QString AddressKindText(const QString &address);

// "称重服务器网址": switches the back-office address between the prepared
// alternatives. With the login test the new address is tried with the
// stored account before it is taken, and becomes the session's.
class TFrmWeightUrl : public QDialog {
    Q_OBJECT
public:
    using Tell = std::function<void(const QString &text)>;
    // The offer when no alternative is stored.
    static inline const QString kBuiltInAddress = QStringLiteral("http://192.168.0.100:26350/");

    struct Options {
        QString current;
        bool loginTest = false;
        Tell tell; // empty: a message box
        // "下载配置": loads the remote configuration; empty: the back office's.
        std::function<bool(MeterConfig &)> loadConfig;
    };
    TFrmWeightUrl(StationSettings &settings, Options options, QWidget *parent = nullptr);

    QStringList candidates() const { return m_candidates; }
    void choose(int index);
    // "保存更新": false (with its message) keeps the dialog open.
    bool Save();
    // "下载配置": the alternatives from the remote configuration.
    bool DownloadCandidates();
    QString newAddress() const;
    bool accepted() const { return m_accepted; }

private:
    void rebuild();

    StationSettings &m_settings;
    Options m_options;
    QStringList m_candidates;
    QLineEdit *m_current;
    QLabel *m_currentKind;
    QLineEdit *m_new;
    QLabel *m_newKind;
    QGroupBox *m_group;
    QVBoxLayout *m_groupLayout;
    QButtonGroup *m_buttons;
    bool m_accepted = false;
};

// "后台设置": logs in to the back office with an account and organisation,
// then edits and saves the station's device archive. On acceptance the
// session it set becomes the station's back-office settings.
class TFrmConfig_publicWeight : public QDialog {
    Q_OBJECT
public:
    using Tell = std::function<void(const QString &text)>;
    struct Options {
        bool gateMode = false;
        Tell tell; // empty: a message box
        // "内外网切换": the new address, or nothing; empty: TFrmWeightUrl.
        std::function<std::optional<QString>(const QString &current)> switchAddress;
    };
    TFrmConfig_publicWeight(StationSettings &settings, const TPWBaseLoadometer &archive, Options options,
                            QWidget *parent = nullptr);

    enum Page { LoginPage = 0, ArchivePage = 1 };
    int page() const;

    bool FetchTissues(); // "获取组织"
    bool TestLogin();    // "登录测试"
    bool Next();         // "下一步"
    bool Save();         // "保存更新"
    void Finish();       // "完成"
    void SwitchAddress(); // "内外网切换"
    // The factory areas of the back office into the area list.
    bool LoadAreas();
    bool accepted() const { return m_accepted; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    // The back-office address: present and http(s).
    bool addressChecks();
    bool loginChecks();
    void refuse(const QString &text, QWidget *focus = nullptr);
    void takeSession();
    QString tissueId() const;

    StationSettings &m_settings;
    TPWBaseLoadometer m_archive;
    Options m_options;
    QStackedWidget *m_pages;
    QLineEdit *m_serverIp, *m_loginUser, *m_realName, *m_loginPwd;
    QComboBox *m_tissues;
    QLineEdit *m_deviceId, *m_loadometerNo, *m_loadometerName, *m_loadometerPhone, *m_reprintPassword;
    QComboBox *m_tMark, *m_commParity, *m_areas;
    QCheckBox *m_commPort, *m_commStopBits, *m_repeat, *m_inside, *m_ship, *m_tare, *m_carLog, *m_carWay,
        *m_carLogDoor, *m_doorInside;
    bool m_sessionSet = false;
    bool m_accepted = false;
};

} // namespace st
