/*
 * Builds the camera test dialog: a black video panel whose native window handle the test camera
 * logs in to, a gate button and four double-click captions that call the command methods, and a
 * read-only status line. OpenCameraTestForPanel finds the camera whose live video runs in a given
 * panel and builds the dialog with that camera's type, address and password. It then logs the test
 * camera in through OpenDevice and runs the dialog modally. Closing, done and destruction all go
 * through logout, which the m_loggedOut flag limits to one Logout call per login; OpenDevice
 * clears the flag again.
 */
#include "screens/CameraTestWindow.h"

#include "core/Address.h"
#include "core/Clock.h"
#include "core/HomePaths.h"
#include "core/MessageLog.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/KVCameras.h"
#include "devices/cameras/PlateSink.h"

#include <QCloseEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace st {

namespace {

// Sample plate text passed to both snapshot calls in TakeSnapshots.
const QString kSamplePlate = QStringLiteral("闽Z99999");

// A caption that acts on a double click, as the window's commands do.
class DoubleClickLabel : public QLabel {
public:
    // A framed, centred caption: only a double click runs the action, and single clicks do
    // nothing.
    DoubleClickLabel(const QString &text, std::function<void()> action, QWidget *parent)
        : QLabel(text, parent)
        , m_action(std::move(action))
    {
        setFrameShape(QFrame::Panel);
        setAlignment(Qt::AlignCenter);
    }

protected:
    void mouseDoubleClickEvent(QMouseEvent *) override { m_action(); }

private:
    std::function<void()> m_action;
};

// True only for a non-empty path that exists below home().home(); the camera reports its snapshot
// file relative to that directory.
bool PictureExists(const QString &relative)
{
    return !relative.isEmpty() && QFileInfo::exists(home().home() + QLatin1Char('/') + relative);
}

} // namespace

TFrmShowVideo::TFrmShowVideo(const Context &context, int typeCode, const QString &address, const QString &password,
                             QWidget *parent)
    : QDialog(parent)
    , m_context(context)
    , m_type(typeCode)
    , m_address(address.trimmed())
    , m_password(password)
    , m_sink(new PlateSink(this))
{
    setObjectName(QStringLiteral("FrmShowVideo"));
    setWindowTitle(QStringLiteral("显示视频 - ip=") + m_address);

    m_video = new QWidget(this);
    m_video->setObjectName(QStringLiteral("videoPanel"));
    m_video->setMinimumSize(480, 270);
    m_video->setStyleSheet(QStringLiteral("background: black"));
    m_status = new QLineEdit(this);
    m_status->setObjectName(QStringLiteral("edtStatus"));
    m_status->setReadOnly(true);

    m_gatePanel = new QWidget(this);
    m_gatePanel->setObjectName(QStringLiteral("gatePanel"));
    auto *gate = new QPushButton(QStringLiteral("道闸抬杆"), m_gatePanel);
    gate->setObjectName(QStringLiteral("btnOpenGate"));
    // The gate is the one command on a plain click; the others need a double click on their
    // caption.
    connect(gate, &QPushButton::clicked, this, [this] { OpenGate(); });
    auto *gateLayout = new QHBoxLayout(m_gatePanel);
    gateLayout->setContentsMargins(0, 0, 0, 0);
    gateLayout->addWidget(gate);
    // Monitoring cameras have no barrier.
    m_gatePanel->setVisible(typeCode != 21 && typeCode != 31 && typeCode != 41);

    // Each command caption gets a fixed object name so it can be found by name; the captions are
    // children of the dialog, so the captured this never outlives them.
    auto label = [this](const char *name, const QString &text, std::function<void()> action) {
        auto *l = new DoubleClickLabel(text, std::move(action), this);
        l->setObjectName(QLatin1String(name));
        return l;
    };
    auto *commands = new QHBoxLayout;
    commands->addWidget(m_gatePanel);
    commands->addWidget(label("lblSnapshot", QStringLiteral(" 双击拍照 "), [this] { TakeSnapshots(); }));
    commands->addWidget(label("lblSyncTime", QStringLiteral("双击同步时间"), [this] { SyncTime(); }));
    commands->addWidget(label("lblOpenPage", QStringLiteral("双击打开"), [this] { OpenPage(); }));
    commands->addWidget(label("lblTrigger", QStringLiteral("手动触发识别 "), [this] { Trigger(); }));

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_video, 1);
    layout->addLayout(commands);
    layout->addWidget(m_status);
    // Starts at 800×560, then shrinks through FittedSize when a parent is smaller.
    resize(800, 560);
    if (parent)
        resize(FittedSize(size(), parent->size()));
}

// Destruction also logs out, covering a dialog that is deleted without being closed; logout
// ignores repeat calls.
TFrmShowVideo::~TFrmShowVideo() { logout(); }

// Each dimension is handled alone and is only reduced when the main form is strictly smaller. E.g.
// window 800×560 in a main form 1024×500: the width stays 800 and the height becomes 500*9/10 =
// 450.
QSize TFrmShowVideo::FittedSize(const QSize &window, const QSize &mainForm)
{
    QSize s = window;
    if (mainForm.width() < window.width())
        s.setWidth(mainForm.width() * 9 / 10);
    if (mainForm.height() < window.height())
        s.setHeight(mainForm.height() * 9 / 10);
    return s;
}

bool TFrmShowVideo::OpenDevice()
{
    if (!m_context.camera)
        return false;
    // Cleared before logging in, so a later close logs this session out even when Login reports
    // failure.
    m_loggedOut = false;
    // The video panel's native handle is the render target; the user name is fixed as admin and
    // the address is the trimmed one from the constructor.
    const bool ok = m_context.camera->Login(m_sink, m_type, true, 0, m_video->winId(), m_password,
                                            QStringLiteral("admin"), m_address);
    setStatus(ok ? QStringLiteral("打开设备 成功！") : QStringLiteral("打开设备 失败！"));
    return ok;
}

QString TFrmShowVideo::statusText() const { return m_status->text(); }

bool TFrmShowVideo::gatePanelVisible() const { return !m_gatePanel->isHidden(); }

void TFrmShowVideo::setStatus(const QString &text) { m_status->setText(text); }

bool TFrmShowVideo::OpenGate()
{
    if (!m_context.camera)
        return false;
    // With the password rule on, a missing asker counts as a refusal, so the gate stays shut.
    if (m_context.gatePasswordRequired && !(m_context.askOperationPassword && m_context.askOperationPassword()))
        return false;
    const bool ok = m_context.camera->OpenGate();
    setStatus(ok ? QStringLiteral("道闸抬杆成功") : QStringLiteral("道闸抬杆失败!"));
    return ok;
}

void TFrmShowVideo::TakeSnapshots()
{
    TKVCamera *camera = m_context.camera;
    if (!camera)
        return;
    // The name is read once: a Dahua snapshot callback may replace it at any time.
    auto report = [&](bool taken, const QString &where) {
        const QString file = camera->snapFileName();
        if (taken && PictureExists(file) && m_context.messages)
            m_context.messages->ShowMessageLine(where + file);
    };
    // Remote snapshot first, then local; each is reported with its place prefixed, and only when
    // the call succeeded and the file it names exists.
    report(camera->RemoteSnapshot(0, kSamplePlate, 1), QStringLiteral("远程"));
    report(camera->LocalSnapshot(kSamplePlate, 1), QStringLiteral("本地"));
}

bool TFrmShowVideo::SyncTime()
{
    TKVCamera *camera = m_context.camera;
    if (!camera || !camera->IsOnline())
        return false;
    // The local clock is the fallback; a back-office time replaces it only when one is returned
    // and valid.
    QDateTime reference = clock().now();
    if (m_context.backOfficeTime)
        if (const auto t = m_context.backOfficeTime(); t && t->isValid())
            reference = *t;
    if (!camera->SyncClock(reference))
        return false;
    if (m_context.messages)
        m_context.messages->ShowMessageLine(
            m_address + QStringLiteral(" 设备校对时间") + reference.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")), 1);
    return true;
}

bool TFrmShowVideo::OpenPage()
{
    TKVCamera *camera = m_context.camera;
    if (!camera || !camera->IsOnline())
        return false;
    // The address goes through the browser opener's checks, never a shell.
    return OpenInBrowser(QStringLiteral("http://") + m_address + QLatin1Char('/'));
}

bool TFrmShowVideo::Trigger()
{
    // Short-circuits: no camera, or a failed trigger, returns false without a log line.
    if (!m_context.camera || !m_context.camera->TriggerRecognition())
        return false;
    if (m_context.messages)
        m_context.messages->ShowMessageLine(QStringLiteral("软件触发识别成功！手动"));
    return true;
}

void TFrmShowVideo::keyPressEvent(QKeyEvent *event)
{
    // Escape goes through close(), so closeEvent runs and logs out before the dialog hides.
    if (event->key() == Qt::Key_Escape) {
        close();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TFrmShowVideo::logout()
{
    // At most one Logout per login: later calls from done, closeEvent or the destructor return
    // here.
    if (m_loggedOut || !m_context.camera)
        return;
    m_loggedOut = true;
    m_context.camera->Logout();
}

void TFrmShowVideo::closeEvent(QCloseEvent *event)
{
    logout();
    QDialog::closeEvent(event);
}

void TFrmShowVideo::done(int result)
{
    logout();
    QDialog::done(result);
}

bool OpenCameraTestForPanel(QWidget *panel, KVCameras &cameras, TFrmShowVideo::Context context, QWidget *parent)
{
    if (!panel)
        return false;
    TKVCamera *shown = nullptr;
    // Asking for winId gives the panel a native window if it had none; cameras store the handle
    // they render into.
    const quintptr id = panel->winId();
    // The camera numbered 91 is skipped, so the test camera never matches itself; if several
    // cameras share the panel, the last one wins.
    for (const auto &camera : cameras.cameras())
        if (camera->msgHint() != 91 && camera->videoHwnd() == id)
            shown = camera.get();
    if (!shown) {
        if (context.messages)
            context.messages->ShowMessageLine(QStringLiteral("选择的屏幕为:") + panel->objectName());
        return false;
    }
    // A test camera passed by the caller is kept; otherwise it is looked up by number 91.
    if (!context.camera)
        context.camera = cameras.find(91);
    // The window lives on the stack: exec blocks until it closes, and its destructor logs out on
    // return.
    TFrmShowVideo window(context, shown->msgType(), shown->ip(), shown->password(), parent);
    // The window opens even when the login fails; the status line then says so.
    window.OpenDevice();
    window.exec();
    return true;
}

} // namespace st
