#pragma once

#include <QDateTime>
#include <QDialog>

#include <functional>
#include <optional>

class QLabel;
class QLineEdit;
class QWidget;

namespace st {

class KVCameras;
class MessageLog;
class PlateSink;
class TKVCamera;

// Camera test window ("显示视频"): the test camera (number 91) logs in to the
// camera shown in a main-screen panel and offers the manual commands.
// Object names: videoPanel, edtStatus, gatePanel, btnOpenGate, lblSnapshot,
// lblSyncTime, lblOpenPage, lblTrigger.
class TFrmShowVideo : public QDialog {
    Q_OBJECT
public:
    struct Context {
        TKVCamera *camera = nullptr; // camera 91
        MessageLog *messages = nullptr;
        // The operation password; true when it was given right.
        std::function<bool()> askOperationPassword;
        bool gatePasswordRequired = false; // openGatePassword "1"
        std::function<std::optional<QDateTime>()> backOfficeTime;
    };

    TFrmShowVideo(const Context &context, int typeCode, const QString &address, const QString &password,
                  QWidget *parent = nullptr);
    ~TFrmShowVideo() override;

    // Logs the test camera in; the status field shows the outcome.
    bool OpenDevice();
    QString statusText() const;
    bool gatePanelVisible() const;

    // The window's commands, also reachable by double click.
    bool OpenGate();
    void TakeSnapshots();
    bool SyncTime();
    bool OpenPage();
    bool Trigger();

    // 90 % of the main form where the main form is the smaller.
    static QSize FittedSize(const QSize &window, const QSize &mainForm);

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void done(int result) override;

private:
    void setStatus(const QString &text);
    void logout();

    Context m_context;
    int m_type;
    QString m_address;
    QString m_password;
    bool m_loggedOut = false;
    PlateSink *m_sink;
    QWidget *m_video;
    QWidget *m_gatePanel;
    QLineEdit *m_status;
};

// The double click on a main-screen video panel: the test window opens, modal,
// for the camera whose live video runs in `panel` (context.camera is the test
// camera 91). Without such a camera the operator log names the panel.
// True when a window was shown.
bool OpenCameraTestForPanel(QWidget *panel, KVCameras &cameras, TFrmShowVideo::Context context, QWidget *parent);

} // namespace st
