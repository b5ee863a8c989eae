/*
 * Implements the version and maintenance dialog with three tabs: software configuration, local
 * logs and download update. Free functions hold the logic that needs no dialog: the running time
 * text, the version checks, the update plan, the ZIP test, the status text and the choice of month
 * boxes. The dialog calls them and reaches files, processes, the network and other dialogs through
 * VersionContext callbacks. FillVersionDefaults fills any the caller left empty. Construction
 * fills the running time, free space and month boxes. Each non-spontaneous show rebuilds the
 * update plan that DownloadAndUpdate and fetchPackage then use.
 */
#include "screens/VersionWindow.h"

#include "core/Address.h"
#include "core/Clock.h"
#include "core/Download.h"
#include "core/HomePaths.h"
#include "core/Housekeeping.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "core/Processes.h"
#include "devices/weightservice/WeightService.h"
#include "screens/Dialogs.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QShowEvent>
#include <QStatusBar>
#include <QTabWidget>
#include <QThread>
#include <QVBoxLayout>

namespace st {

namespace {

// Log category for every message of this dialog.
const QString kVersionLog = QStringLiteral("publicWeight_version");
// Shared by the status line and by the message shown when no newer version is offered.
const QString kLatest = QStringLiteral(" 已经是 最新版！ ");
// Each log group has this many boxes, in two rows of four; MonthBoxes returns exactly this many
// entries.
constexpr int kMonthBoxes = 8;

// Month folder under the debug log folder. ClearMonths deletes through the same function, so the
// folder a box stands for and the one deleted agree.
QString debugFolder(const QString &month)
{
    return home().logDebug() + QLatin1Char('/') + month;
}

// Month folder under log/carImage, used alike for building and deleting.
QString imageFolder(const QString &month)
{
    return home().log() + QStringLiteral("/carImage/") + month;
}

QPushButton *button(const QString &text, const QString &name, QWidget *parent)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

} // namespace

QString RunningTimeText(const QDateTime &start, const QDateTime &now)
{
    // Minutes are clamped to 0 when start lies after now.
    const qint64 minutes = qMax<qint64>(0, start.secsTo(now) / 60);
    QString text = start.toString(QStringLiteral("yyyy-MM-dd HH:mm")) + QStringLiteral(" 已运行时间= ");
    // Example: 1565 minutes give 1565/1440 = 1 day, (1565/60) % 24 = 26 % 24 = 2 hours and 1565 %
    // 60 = 5, so "1天 2小时 5分钟 ". Days and hours are left out when zero; minutes always appear.
    if (minutes / 1440 > 0)
        text += QString::number(minutes / 1440) + QStringLiteral("天 ");
    if ((minutes / 60) % 24 != 0)
        text += QString::number((minutes / 60) % 24) + QStringLiteral("小时 ");
    return text + QString::number(minutes % 60) + QStringLiteral("分钟 ");
}

bool IsPlainVersion(const QString &version)
{
    // One or more groups of letters and digits joined by single ".", "_" or "-": "2.4.1" and
    // "v2_4" pass. An empty string, a leading separator or a "/" fails, so the version cannot add
    // folders to the package path.
    static const QRegularExpression plain(QStringLiteral("^[0-9A-Za-z]+([._-][0-9A-Za-z]+)*$"));
    return version.size() <= 64 && plain.match(version).hasMatch();
}

bool IsNewerVersion(const QString &current, const QString &latest)
{
    // A case-sensitive character-by-character comparison of the two strings, not a numeric one:
    // "2.3" against "2.4" is newer. An empty latest is never newer.
    return !latest.isEmpty() && QString::compare(current, latest, Qt::CaseSensitive) < 0;
}

UpdatePlan MakeUpdatePlan(const TPWBaseConfig &download, const QString &platformUrl, const QString &current,
                          const QString &programTag, const QString &homeFolder)
{
    UpdatePlan plan;
    const QString offered = download.configValue3.trimmed();
    // With no offered version the current one stands in, so newer comes out false.
    plan.latest = offered.isEmpty() ? current : offered;
    // The version names the package file: only a plain one is used.
    if (!IsPlainVersion(plan.latest)) {
        // A version that is not plain leaves latest, packageName, address and packageFile all
        // empty and newer false; showEvent logs the refused value.
        plan.latest.clear();
        return plan;
    }
    plan.newer = IsNewerVersion(current, plan.latest);
    QString base = download.configName.trimmed();
    // The base address is configName. configValue2 replaces it only when the platform address is
    // not private and configValue2 is not blank.
    if (!IsPrivateAddress(platformUrl) && !download.configValue2.trimmed().isEmpty())
        base = download.configValue2.trimmed();
    // Example: programTag "T" and latest "2.4" give "T2.4.zip". The address stays empty when there
    // is no base, which DownloadAndUpdate treats as nothing to fetch.
    plan.packageName = programTag + plan.latest + QStringLiteral(".zip");
    if (!base.isEmpty())
        plan.address = base + plan.packageName;
    QString folder = homeFolder;
    // A missing trailing slash is added, so "home" and "home/" give the same package file.
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    plan.packageFile = folder + plan.packageName;
    return plan;
}

bool IsZipFile(const QString &fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Only the first four bytes are checked: the ZIP local-file-header or end-of-central-directory
    // signature. Unreadable or shorter files give false.
    const QByteArray head = file.read(4);
    return head == QByteArray("PK\x03\x04", 4) || head == QByteArray("PK\x05\x06", 4);
}

QString VersionStatusText(const UpdatePlan &plan, const TPWBaseLoadometer &archive)
{
    if (plan.newer)
        return QStringLiteral(" 有新版可以更新！ v1.") + plan.latest;
    QString text = kLatest + archive.tMarkName();
    const QString wayDoor = archive.enabledCarWayDoor();
    // A wayDoor of "1" with any carLog other than "0" or "1", or a wayDoor other than "0" or "1",
    // adds no door text.
    const QString carLog = archive.enabledCarLog();
    if (wayDoor == QLatin1String("1") && carLog == QLatin1String("1"))
        text += QStringLiteral(" 地磅 作为门禁且支持小车");
    else if (wayDoor == QLatin1String("1") && carLog == QLatin1String("0"))
        text += QStringLiteral(" 地磅 只作为为货车门禁");
    else if (wayDoor == QLatin1String("0"))
        text += QStringLiteral(" 地磅 不作为门禁");
    if (archive.enabledCarLogDoor() == QLatin1String("1"))
        text += QStringLiteral(" - 限制地点");
    return text;
}

QList<MonthBox> MonthBoxes(const QDate &today, const std::function<bool(const QString &month)> &hasFolder)
{
    QList<MonthBox> boxes(kMonthBoxes);
    // Slots 0 and 1 belong to the previous two months; older months fill slots 2 to 7 in turn.
    int next = 2;
    for (int k = 1; k <= 36; ++k) {
        const QString month = today.addMonths(-k).toString(QStringLiteral("yyyy-MM"));
        const bool exists = hasFolder && hasFolder(month);
        // With today in month M, slots 0 and 1 are always M-1 and M-2, folder or not. Older
        // months, up to 36 back, take a slot only when their folder exists and a slot is free.
        // Slots left over keep a default-constructed MonthBox. A missing hasFolder counts as no
        // folder.
        if (k <= 2) {
            boxes[k - 1] = {month, exists, true};
        } else if (exists && next < kMonthBoxes) {
            boxes[next++] = {month, true, true};
        }
    }
    return boxes;
}

void FillVersionDefaults(VersionContext &c, QWidget *parent)
{
    // Each callback is filled only when empty, so a caller can supply any subset.
    // askOperationPassword is not filled here; the methods that need it refuse when it is empty.
    if (!c.askConfirmPlain)
        c.askConfirmPlain = [parent](const QString &q) {
            TFrmChoiseMessage3 box(q, parent);
            box.exec();
            return box.accepted();
        };
    if (!c.showMessage)
        c.showMessage = [parent](const QString &text) {
            TFrmOKMessage box(text, parent);
            box.exec();
        };
    if (!c.checkPassword)
        c.checkPassword = [parent](const QString &caption, const QString &word, const QString &digest) {
            TFrmPasswordUpdate dialog(caption, digest, parent);
            dialog.setWord(word);
            dialog.exec();
            return dialog.accepted();
        };
    if (!c.askNewPassword)
        c.askNewPassword = [parent](const QString &caption, const QString &word, QString &typed) {
            TFrmPasswordUpdate dialog(caption, QString(), parent);
            dialog.setWord(word);
            dialog.setPasswordMode(false);
            dialog.exec();
            if (!dialog.accepted())
                return false;
            typed = dialog.text();
            return true;
        };
    if (!c.savePassword) {
        // A copy of the archive is taken now, so later changes to c.archive do not reach
        // savePassword.
        const TPWBaseLoadometer archive = c.archive;
        c.savePassword = [archive](const QString &digest) { return SaveReprintPassword(archive, digest); };
    }
    if (!c.fetch)
        c.fetch = [](const QString &address, const QString &file) { return DownloadToFile(address, file, false); };
    if (!c.openUrl)
        c.openUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };
    if (!c.revealFile)
        c.revealFile = [](const QString &file) { return RevealInFileManager(file); };
    if (!c.startProgram)
        c.startProgram = [](const QString &program, const QString &folder) {
            return QProcess::startDetached(program, {}, folder);
        };
    if (!c.wait)
        c.wait = [](int ms) { QThread::msleep(ulong(ms)); };
    if (!c.freeMegabytes)
        c.freeMegabytes = [] { return FreeDiskMegabytes(); };
}

TFrmVersion::TFrmVersion(VersionContext context, QWidget *parent)
    : QDialog(parent)
    , m_context(std::move(context))
{
    setObjectName(QStringLiteral("FrmVersion"));
    // Filled before anything in the constructor calls a callback; the dialog is the parent of the
    // default message boxes.
    FillVersionDefaults(m_context, this);
    auto *root = new QVBoxLayout(this);
    m_busy = new QLabel(QStringLiteral("正在处理数据，请稍等......"), this);
    m_busy->setObjectName(QStringLiteral("msgPanel"));
    m_busy->setAlignment(Qt::AlignCenter);
    m_busy->hide();
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(m_busy);
    root->addWidget(m_tabs, 1);

    // "软件配置"
    auto *config = new QWidget(m_tabs);
    auto *configLayout = new QVBoxLayout(config);
    auto *common = new QGroupBox(QStringLiteral("常用"), config);
    auto *commonLayout = new QHBoxLayout(common);
    QPushButton *switchUrl = button(QStringLiteral(" 切换内外网址 "), QStringLiteral("BtnSwitchUrl"), common);
    QPushButton *cameraConfig = button(QStringLiteral("打开监控配置"), QStringLiteral("BtnCameraConfig"), common);
    QPushButton *password = button(QStringLiteral("修改操作密码"), QStringLiteral("BtnPassword"), common);
    for (QPushButton *b : {switchUrl, cameraConfig, password})
        commonLayout->addWidget(b);
    auto *tools = new QGroupBox(QStringLiteral("工具"), config);
    auto *toolsLayout = new QHBoxLayout(tools);
    QPushButton *restart = button(QStringLiteral(" 重启重量服务 "), QStringLiteral("BtnRestartWeight"), tools);
    QPushButton *today = button(QStringLiteral("当天监控图片"), QStringLiteral("BtnTodayImages"), tools);
    QPushButton *folder = button(QStringLiteral("打开文件夹"), QStringLiteral("BtnOpenFolder"), tools);
    for (QPushButton *b : {restart, today, folder})
        toolsLayout->addWidget(b);
    configLayout->addWidget(common);
    configLayout->addWidget(tools);
    configLayout->addStretch(1);
    m_tabs->addTab(config, QStringLiteral("软件配置"));

    // "本地日志"
    auto *logs = new QWidget(m_tabs);
    auto *logsLayout = new QVBoxLayout(logs);
    auto *spacePanel = new QWidget(logs);
    auto *spaceLayout = new QHBoxLayout(spacePanel);
    m_freeSpace = new QLabel(spacePanel);
    m_freeSpace->setObjectName(QStringLiteral("lbl_freeSpace"));
    QPushButton *clearDebug = button(QStringLiteral("清空调试"), QStringLiteral("BtnClearDebug"), spacePanel);
    QPushButton *clearImages = button(QStringLiteral("清空图片"), QStringLiteral("BtnClearImages"), spacePanel);
    spaceLayout->addWidget(m_freeSpace, 1);
    spaceLayout->addWidget(clearDebug);
    spaceLayout->addWidget(clearImages);
    logsLayout->addWidget(spacePanel);
    for (int group = 0; group < 2; ++group) {
        auto *box = new QGroupBox(group == 0 ? QStringLiteral("Debug日志") : QStringLiteral("carImage日志"), logs);
        auto *grid = new QGridLayout(box);
        for (int i = 0; i < kMonthBoxes; ++i) {
            auto *check = new QCheckBox(box);
            check->setObjectName((group == 0 ? QStringLiteral("ckbDebug%1") : QStringLiteral("ckbImage%1")).arg(i + 1));
            // Box i goes to row i/4, column i%4: the sixth box, i = 5, sits at row 1, column 1.
            grid->addWidget(check, i / 4, i % 4);
            (group == 0 ? m_debugBoxes : m_imageBoxes).append(check);
        }
        logsLayout->addWidget(box);
    }
    logsLayout->addStretch(1);
    m_tabs->addTab(logs, QStringLiteral("本地日志"));

    // "下载更新"
    auto *update = new QWidget(m_tabs);
    auto *updateLayout = new QVBoxLayout(update);
    m_status = new QLabel(update);
    m_status->setObjectName(QStringLiteral("lbl_status"));
    m_version = new QLineEdit(update);
    m_version->setObjectName(QStringLiteral("edt_version"));
    m_version->setReadOnly(true);
    m_address = new QLineEdit(update);
    m_address->setObjectName(QStringLiteral("edt_downloadUrl"));
    // What is fetched comes from the back office, not from typing.
    m_address->setReadOnly(true);
    auto *updateButtons = new QHBoxLayout;
    QPushButton *download = button(QStringLiteral("下载打开"), QStringLiteral("BtnDownload"), update);
    QPushButton *help = button(QStringLiteral("帮助文档"), QStringLiteral("BtnHelp"), update);
    updateButtons->addWidget(download);
    updateButtons->addWidget(help);
    m_runTime = new QLineEdit(update);
    m_runTime->setObjectName(QStringLiteral("edt_runTime"));
    m_runTime->setReadOnly(true);
    auto *hint = new QLabel(QStringLiteral("Ctrl+Q 配置摄像头/串口/plc 【Ctrl+T 切换内外网】 Ctrl+W地磅配置  "), update);
    auto *support = new QLabel(QStringLiteral("技术支持：请联系本站的系统管理员"), update);
    auto *bar = new QStatusBar(update);
    bar->setSizeGripEnabled(false);
    bar->addWidget(new QLabel(QStringLiteral("更新 软件版本 【点击下载覆盖】等待下载并确认 关闭软件，并解压到当前文件夹，替换并覆盖"), bar), 1);
    bar->addWidget(new QLabel(QStringLiteral("Ctrl+P 快捷键导出Excel"), bar));
    updateLayout->addWidget(m_status);
    updateLayout->addWidget(m_version);
    updateLayout->addWidget(m_address);
    updateLayout->addLayout(updateButtons);
    updateLayout->addWidget(m_runTime);
    updateLayout->addWidget(hint);
    updateLayout->addWidget(support);
    updateLayout->addStretch(1);
    updateLayout->addWidget(bar);
    m_tabs->addTab(update, QStringLiteral("下载更新"));

    auto *bottom = new QHBoxLayout;
    QPushButton *ok = button(QStringLiteral(" 确  认 "), QStringLiteral("BtnOk"), this);
    QPushButton *cancel = button(QStringLiteral(" 取  消 "), QStringLiteral("BtnCancel"), this);
    bottom->addStretch(1);
    bottom->addWidget(ok);
    bottom->addWidget(cancel);
    root->addLayout(bottom);

    connect(ok, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(switchUrl, &QPushButton::clicked, this, [this] {
        // The caller reads the result code after the dialog closes accepted; showEvent resets it
        // to Nothing.
        m_resultCode = OpenAddressSettings;
        accept();
    });
    connect(cameraConfig, &QPushButton::clicked, this, [this] {
        m_resultCode = OpenDeviceSettings;
        accept();
    });
    connect(password, &QPushButton::clicked, this, &TFrmVersion::ChangePassword);
    connect(restart, &QPushButton::clicked, this, &TFrmVersion::RestartWeightService);
    connect(today, &QPushButton::clicked, this, &TFrmVersion::OpenTodayImages);
    connect(folder, &QPushButton::clicked, this, &TFrmVersion::OpenProgramFolder);
    connect(clearDebug, &QPushButton::clicked, this, [this] { ClearMonths(false); });
    connect(clearImages, &QPushButton::clicked, this, [this] { ClearMonths(true); });
    connect(download, &QPushButton::clicked, this, &TFrmVersion::DownloadAndUpdate);
    connect(help, &QPushButton::clicked, this, &TFrmVersion::OpenHelp);

    // On creation: running time, free space, month boxes.
    m_runTime->setText(RunningTimeText(m_context.startTime, clock().now()));
    m_freeSpace->setText(QStringLiteral("当前磁盘剩余空间为 ") + QString::number(m_context.freeMegabytes()) +
                         QStringLiteral("MB "));
    buildMonths();
    resize(760, 460);
}

void TFrmVersion::buildMonths()
{
    const QDate today = clock().now().date();
    for (int group = 0; group < 2; ++group) {
        const bool images = group == 1;
        const QList<MonthBox> boxes = MonthBoxes(today, [images](const QString &month) {
            // A month counts as present only when its path is a directory.
            return QFileInfo(images ? imageFolder(month) : debugFolder(month)).isDir();
        });
        const QList<QCheckBox *> &checks = images ? m_imageBoxes : m_debugBoxes;
        for (int i = 0; i < kMonthBoxes; ++i) {
            checks[i]->setText(boxes[i].month);
            checks[i]->setEnabled(boxes[i].enabled);
            checks[i]->setVisible(boxes[i].visible);
            // Every box starts unchecked after a rebuild.
            checks[i]->setChecked(false);
        }
    }
}

void TFrmVersion::showEvent(QShowEvent *event)
{
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Only a show made by the program resets the result code and rebuilds the plan.
    if (!event->spontaneous()) {
        m_resultCode = Nothing;
        setWindowTitle(QStringLiteral("版本更新 - ") + m_context.platformUrl);
        m_plan = MakeUpdatePlan(m_context.download, m_context.platformUrl, m_context.currentVersion,
                                m_context.programTag, home().home());
        // A non-blank offered version that MakeUpdatePlan refused is logged.
        if (m_plan.latest.isEmpty() && !m_context.download.configValue3.trimmed().isEmpty())
            log(QStringLiteral("版本号不可用:") + m_context.download.configValue3.trimmed());
        m_version->setText(QStringLiteral("v1.") + m_context.currentVersion);
        m_address->setText(m_plan.address);
        m_status->setText(VersionStatusText(m_plan, m_context.archive));
        // Each show starts on the first tab.
        m_tabs->setCurrentIndex(0);
    }
    QDialog::showEvent(event);
}

void TFrmVersion::log(const QString &text) const
{
    Log::LogCategory(text, kVersionLog);
}

void TFrmVersion::setBusy(const QString &text)
{
    m_busy->setText(text);
    m_busy->show();
    // Painted at once, because the work that follows runs on this thread without going back to the
    // event loop.
    m_busy->repaint();
}

void TFrmVersion::endBusy()
{
    m_busy->setText(QStringLiteral("正在处理数据，请稍等......"));
    m_busy->hide();
}

bool TFrmVersion::fetchPackage()
{
    const QUrl url(m_plan.address);
    const QString scheme = url.scheme().toLower();
    // Only an http or https address with a host is fetched; anything else is logged and refused.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))) {
        log(QStringLiteral("下载地址不可用:") + m_plan.address);
        return false;
    }
    // Fetched beside the package and moved into place only as a whole ZIP.
    const QString partial = m_plan.packageFile + QStringLiteral(".part");
    // A leftover partial file from an earlier attempt is removed first.
    QFile::remove(partial);
    const bool fetched = m_context.fetch(m_plan.address, partial);
    if (!fetched || !IsZipFile(partial)) {
        if (fetched)
            log(QStringLiteral("下载的更新包不是ZIP文件:") + m_plan.address);
        else
            log(QStringLiteral("下载更新包失败:") + m_plan.address);
        QFile::remove(partial);
        return false;
    }
    // QFile::rename does not overwrite. DownloadAndUpdate only calls here when the package file is
    // absent, so the rename moves a whole ZIP into place; on failure the partial file goes.
    if (!QFile::rename(partial, m_plan.packageFile)) {
        log(QStringLiteral("保存更新包失败:") + m_plan.packageFile);
        QFile::remove(partial);
        return false;
    }
    return true;
}

void TFrmVersion::DownloadAndUpdate()
{
    // Without a newer version nothing is fetched; only the "latest" message shows.
    if (!m_plan.newer) {
        m_context.showMessage(kLatest);
        return;
    }
    // An empty address, where there is no base, ends the action without any message.
    if (m_address->text().trimmed().isEmpty())
        return;
    if (QFileInfo::exists(m_plan.packageFile) && !IsZipFile(m_plan.packageFile)) {
        // A broken earlier download is fetched again.
        log(QStringLiteral("更新包不是ZIP文件,重新下载:") + m_plan.packageFile);
        QFile::remove(m_plan.packageFile);
    }
    // A package already present and passing the ZIP test is used without fetching again.
    if (!QFileInfo::exists(m_plan.packageFile) && !fetchPackage())
        return;
    const QString question = QStringLiteral(" 是否立即关闭软件! 手动选择") + m_plan.packageName +
                             QStringLiteral(" 右键解压到当前文件夹！提示覆盖 选择确定！");
    // Declining shows the package file in the file manager so it can be unpacked by hand.
    if (!m_context.askConfirmPlain(question)) {
        m_context.revealFile(m_plan.packageFile);
        return;
    }
    // Ending the program is guarded like the exit button.
    if (!m_context.askOperationPassword || !m_context.askOperationPassword())
        return;
    // Set once the password has passed, whether or not the updater starts.
    m_endProgram = true;
    // With the updater present, a hand-off with the program, package and both versions is written
    // and the updater started; a failed start is only logged. In either case the dialog closes
    // accepted.
    if (UpdaterPresent()) {
        WriteUpdateHandOff(QStringLiteral("1"), m_context.programTag + QStringLiteral(".exe"), m_plan.packageName,
                           m_plan.latest, m_context.currentVersion);
        if (!StartUpdater())
            log(QStringLiteral("启动更新程序失败"));
    } else {
        m_context.revealFile(m_plan.packageFile);
    }
    accept();
}

void TFrmVersion::ChangePassword()
{
    // Without a loadometer number the password cannot be changed.
    if (m_context.archive.loadometerNo().trimmed().isEmpty()) {
        m_context.showMessage(QStringLiteral("未登录 或 连接服务器失败"));
        return;
    }
    // With no digest pointer an empty digest is checked.
    const QString digest = m_context.operatePasswordDigest ? *m_context.operatePasswordDigest : QString();
    if (!m_context.checkPassword(QStringLiteral("输入旧密码"), QStringLiteral("旧操作密码"), digest))
        return;
    QString typed;
    if (!m_context.askNewPassword(QStringLiteral("输入新的操作密码"), QStringLiteral("新密码"), typed))
        return;
    typed = typed.trimmed();
    if (typed.isEmpty())
        return;
    // The saved value is Md5Hex of the new password; the in-memory digest becomes DoubleMd5 of it,
    // and only after the save succeeded.
    if (!m_context.savePassword(Md5Hex(typed)))
        return;
    if (m_context.operatePasswordDigest)
        *m_context.operatePasswordDigest = DoubleMd5(typed);
    m_context.showMessage(QStringLiteral("修改操作密码成功！"));
}

void TFrmVersion::RestartWeightService()
{
    const QString program = WeightService::ProgramPath();
    const QString name = WeightService::kProgramName;
    // Without the service program on disk the button does nothing.
    if (!QFileInfo::exists(program))
        return;
    if (!m_context.askOperationPassword || !m_context.askOperationPassword())
        return;
    // After a successful kill the dialog waits 3 seconds with the busy label. If the service still
    // runs afterwards, no second copy is started.
    if (KillProcess(name)) {
        setBusy(QStringLiteral("正在关闭kavoComm.exe, 请稍等3秒......"));
        m_context.wait(3000);
        endBusy();
    }
    if (IsProcessRunning(name)) {
        m_context.showMessage(QStringLiteral("kavoComm.exe 服务正在运行！"));
        return;
    }
    // Started detached, with the home folder as working folder.
    if (m_context.startProgram(program, home().home()))
        m_context.showMessage(QStringLiteral("kavoComm.exe 服务重启成功！"));
    else
        m_context.showMessage(QStringLiteral("kavoComm.exe 服务重启失败！"));
}

void TFrmVersion::ClearMonths(bool images)
{
    if (!m_context.askOperationPassword || !m_context.askOperationPassword())
        return;
    setBusy(images ? QStringLiteral("正在删除图片日志！请稍等。。。") : QStringLiteral("正在删除日志！请稍等。。。"));
    const QString current = clock().now().date().toString(QStringLiteral("yyyy-MM"));
    const QList<QCheckBox *> &checks = images ? m_imageBoxes : m_debugBoxes;
    for (int i = 0; i < checks.size(); ++i) {
        QCheckBox *box = checks[i];
        // Only boxes that are ticked, enabled and visible within the dialog are deleted;
        // isVisibleTo also counts boxes on a tab that is not current.
        if (!box->isChecked() || !box->isEnabled() || !box->isVisibleTo(this))
            continue;
        const QString month = box->text();
        setBusy(images ? QStringLiteral("正在删除图片日志【") + month + QStringLiteral("】！请稍等。。。")
                       : QStringLiteral("正在删除日志【") + month + QStringLiteral("】！请稍等。。。"));
        // The month being written now is never removed.
        if (month == current || QDate::fromString(month, QStringLiteral("yyyy-MM")).isNull())
            continue;
        // A failed delete leaves the box ticked.
        if (!DeleteFolder(images ? imageFolder(month) : debugFolder(month)))
            continue;
        box->setChecked(false);
        // The first two slots stand for fixed months and are disabled after deleting; other slots
        // are hidden.
        if (i < 2)
            box->setEnabled(false);
        else
            box->hide();
    }
    endBusy();
}

void TFrmVersion::OpenTodayImages()
{
    // Today's folder is log/carImage/yyyy-MM/dd.
    const QString folder =
        home().log() + QStringLiteral("/carImage/") + clock().now().date().toString(QStringLiteral("yyyy-MM/dd"));
    // Created if missing, so there is always a folder to open.
    QDir().mkpath(folder);
    m_context.openUrl(QUrl::fromLocalFile(folder));
}

void TFrmVersion::OpenProgramFolder()
{
    m_context.openUrl(QUrl::fromLocalFile(home().home()));
}

void TFrmVersion::OpenHelp()
{
    // The help document is in the home folder; whether it opened is not checked.
    m_context.openUrl(QUrl::fromLocalFile(home().home() + QStringLiteral("/无人地磅软件操作.doc")));
}

} // namespace st
