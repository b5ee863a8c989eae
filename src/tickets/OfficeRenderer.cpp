/*
 * Turns a filled workbook into a PDF with LibreOffice in two ways. The cold way runs one headless
 * soffice --convert-to for each call. The warm way keeps a Python helper with a resident office
 * and exchanges one JSON line per request over stdin and stdout. Both ways use a private profile
 * under profileRoot, prepared with registry settings that turn macro execution off. OfficeRenderer
 * tries the warm renderer first and falls back to the cold one. The warm renderer starts lazily on
 * its first render, and after a timeout it is stopped, so the next call starts a fresh helper.
 */
#include "tickets/OfficeRenderer.h"

#include "core/Log.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRandomGenerator>
#include <QSaveFile>
#include <QUrl>

#include <csignal>

namespace st {

namespace {

const QString kStream = QStringLiteral("kavoExcelUnit");

// Macro security "very high" and macro execution off: a template is data.
const char *kRegistry = R"(<?xml version="1.0" encoding="UTF-8"?>
<oor:items xmlns:oor="http://openoffice.org/2001/registry" xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance">
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="MacroSecurityLevel" oor:op="fuse"><value>3</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Security/Scripting"><prop oor:name="DisableMacrosExecution" oor:op="fuse"><value>true</value></prop></item>
<item oor:path="/org.openoffice.Office.Common/Misc"><prop oor:name="FirstRun" oor:op="fuse"><value>false</value></prop></item>
</oor:items>
)";

// The helper beside the resident office. One JSON request per line on
// stdin ({"in":..., "out":...}), one JSON answer per line on stdout.
const char *kHelper = R"PY(import json, os, subprocess, sys, time
import uno
from com.sun.star.beans import PropertyValue

def prop(name, value):
    p = PropertyValue()
    p.Name = name
    p.Value = value
    return p

def say(obj):
    sys.stdout.write(json.dumps(obj) + "\n")
    sys.stdout.flush()

office, profile, pipe = sys.argv[1], sys.argv[2], sys.argv[3]
url = "uno:pipe,name=%s;urp;StarOffice.ComponentContext" % pipe
proc = subprocess.Popen([office, "--headless", "--invisible", "--nologo", "--norestore", "--nodefault",
                         "--nolockcheck", "-env:UserInstallation=" + profile, "--accept=pipe,name=%s;urp;" % pipe],
                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
local = uno.getComponentContext()
resolver = local.ServiceManager.createInstanceWithContext("com.sun.star.bridge.UnoUrlResolver", local)
deadline = time.time() + 60
while True:
    try:
        ctx = resolver.resolve(url)
        break
    except Exception:
        if proc.poll() is not None or time.time() > deadline:
            say({"ok": False, "error": "office did not start"})
            proc.kill()
            sys.exit(1)
        time.sleep(0.05)
desktop = ctx.ServiceManager.createInstanceWithContext("com.sun.star.frame.Desktop", ctx)
say({"ok": True, "pid": proc.pid})
for line in sys.stdin:
    try:
        req = json.loads(line)
        # MacroExecutionMode 0: never execute; UpdateDocMode 0: never update links.
        doc = desktop.loadComponentFromURL(uno.systemPathToFileUrl(req["in"]), "_blank", 0,
                                           (prop("Hidden", True), prop("ReadOnly", True),
                                            prop("MacroExecutionMode", 0), prop("UpdateDocMode", 0)))
        if doc is None:
            raise RuntimeError("cannot load " + req["in"])
        try:
            doc.calculateAll()
            doc.storeToURL(uno.systemPathToFileUrl(req["out"]), (prop("FilterName", "calc_pdf_Export"),))
        finally:
            doc.close(True)
        say({"ok": True})
    except Exception as e:
        say({"ok": False, "error": str(e)})
try:
    desktop.terminate()
except Exception:
    pass
try:
    proc.wait(10)
except Exception:
    proc.kill()
)PY";

QString profileUrl(const QString &dir)
{
    return QUrl::fromLocalFile(QDir(dir).absolutePath()).toString(QUrl::FullyEncoded);
}

// An empty profileRoot falls back to a folder under the user's cache in the home directory, never
// the user's own office profile.
QString profileRoot(const OfficeOptions &o)
{
    return o.profileRoot.isEmpty() ? QDir::homePath() + QStringLiteral("/.cache/station-office") : o.profileRoot;
}

} // namespace

// Creates the profile's user folder and writes the registry file only when none exists. Later
// edits to an existing file are kept, so the macro settings are written once per profile.
bool PrepareOfficeProfile(const QString &profileDir)
{
    const QString user = profileDir + QStringLiteral("/user");
    if (!QDir().mkpath(user))
        return false;
    // The profile folder is restricted to its owner; a failure to set this is not checked and does
    // not stop the preparation.
    QFile::setPermissions(profileDir, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    const QString registry = user + QStringLiteral("/registrymodifications.xcu");
    if (QFileInfo::exists(registry))
        return true;
    // QSaveFile writes to a temporary file and renames it on commit, so a failed write leaves no
    // half-written registry behind. An empty write counts as a failure.
    QSaveFile f(registry);
    return f.open(QIODevice::WriteOnly) && f.write(kRegistry) > 0 && f.commit();
}

ColdOfficeRenderer::ColdOfficeRenderer(OfficeOptions options)
    : m_options(std::move(options))
{
}

bool ColdOfficeRenderer::render(const QString &workbook, const QString &pdf, QString &error)
{
    // The cold and warm offices use separate subfolders, so a cold conversion can run while the
    // warm office has its own profile open.
    const QString profile = profileRoot(m_options) + QStringLiteral("/cold");
    if (!PrepareOfficeProfile(profile)) {
        error = QStringLiteral("无法建立LibreOffice配置目录 ") + profile;
        return false;
    }
    // The office names its output after the input; convert in a folder of our own.
    const QString outDir = QFileInfo(pdf).absolutePath() + QStringLiteral("/.render-") +
                           QString::number(QRandomGenerator::global()->generate64(), 16);
    // The output folder is placed beside the target PDF, and its random 64-bit hex suffix keeps
    // concurrent conversions apart.
    QDir().mkpath(outDir);
    QProcess p;
    p.setProgram(m_options.program);
    p.setArguments({QStringLiteral("--headless"), QStringLiteral("--invisible"), QStringLiteral("--nologo"),
                    QStringLiteral("--norestore"), QStringLiteral("--nodefault"), QStringLiteral("--nolockcheck"),
                    QStringLiteral("-env:UserInstallation=") + profileUrl(profile), QStringLiteral("--convert-to"),
                    QStringLiteral("pdf:calc_pdf_Export"), QStringLiteral("--outdir"), outDir, QFileInfo(workbook).absoluteFilePath()});
    // With the channels merged, readAll on failure returns both stdout and stderr text for the
    // error message.
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start();
    bool ok = false;
    // The start gets 10 s; the conversion gets coldTimeoutMs, which the message shows in whole
    // seconds, for example 120000 ms as 120.
    if (!p.waitForStarted(10000)) {
        error = QStringLiteral("无法启动LibreOffice: ") + p.errorString();
    } else if (!p.waitForFinished(m_options.coldTimeoutMs)) {
        // After a kill, the process is waited for up to 5 s so it does not keep running as the
        // folder is removed.
        p.kill();
        p.waitForFinished(5000);
        error = QStringLiteral("LibreOffice转换PDF超时(%1秒)").arg(m_options.coldTimeoutMs / 1000);
    } else {
        // The office names its output after the input's complete base name, so a.b.xlsx produces
        // a.b.pdf in outDir.
        const QString produced = outDir + QLatin1Char('/') + QFileInfo(workbook).completeBaseName() + QStringLiteral(".pdf");
        // An abnormal exit, a non-zero exit code, or a missing or empty file all count as failure;
        // a missing file has size 0.
        if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0 || QFileInfo(produced).size() <= 0) {
            error = QStringLiteral("LibreOffice转换PDF失败: ") + QString::fromLocal8Bit(p.readAll()).simplified();
        } else {
            // QFile::rename does not overwrite an existing file, so any old PDF is removed first.
            QFile::remove(pdf);
            ok = QFile::rename(produced, pdf);
            if (!ok)
                error = QStringLiteral("无法写入PDF ") + pdf;
        }
    }
    // The scratch folder is removed on every path, including timeout and failure.
    QDir(outDir).removeRecursively();
    return ok;
}

WarmOfficeRenderer::WarmOfficeRenderer(OfficeOptions options)
    : m_options(std::move(options))
{
}

WarmOfficeRenderer::~WarmOfficeRenderer()
{
    stop();
}

// A helper that has exited is not running, even though the QProcess object still exists.
bool WarmOfficeRenderer::running() const
{
    return m_helper && m_helper->state() == QProcess::Running;
}

// Safe to call at any time: it returns at once when no helper exists, and afterwards running() is
// false.
void WarmOfficeRenderer::stop()
{
    if (!m_helper)
        return;
    // A closed input lets the helper shut its office down; after a grace
    // period both are ended by the ids we started them with.
    m_helper->closeWriteChannel();
    // Closing stdin ends the helper's read loop so it can terminate its office; only if it does
    // not finish within 5 s is it killed.
    if (!m_helper->waitForFinished(5000)) {
        m_helper->kill();
        m_helper->waitForFinished(2000);
    }
#ifdef Q_OS_UNIX
    // The office was started by the helper and may survive it, so it is killed by its own pid. A
    // pid of 0 is skipped, because kill(0) would signal the whole process group.
    if (m_officePid > 0)
        ::kill(pid_t(m_officePid), SIGKILL);
#endif
    m_officePid = 0;
    // The buffer is cleared so a partial line from the old helper is never taken as the first
    // answer of the next one.
    m_helper.reset();
    m_buffer.clear();
}

// Returns the first complete line and keeps any bytes after it for the next call. For example, a
// buffer holding {"ok":true}\n{"o returns {"ok":true} and keeps {"o. It returns false when the
// helper stops or the deadline passes before a newline arrives.
bool WarmOfficeRenderer::readReply(int timeoutMs, QByteArray &line)
{
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        const qsizetype nl = m_buffer.indexOf('\n');
        if (nl >= 0) {
            line = m_buffer.left(nl);
            m_buffer.remove(0, nl + 1);
            return true;
        }
        // This check runs after the buffer scan, so a line that arrived just before the helper
        // exited is still returned.
        if (!running() || deadline.hasExpired())
            return false;
        // Blocking wait on the helper's pipe only; no event loop runs here.
        if (m_helper->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime()))))
            m_buffer += m_helper->readAllStandardOutput();
    }
}

// Prepares the warm profile, rewrites the helper script on every start, and launches the helper.
// It then waits for the ready line, which carries the office pid. On any failure the helper is
// stopped or dropped, and running() stays false.
bool WarmOfficeRenderer::start(QString &error)
{
    const QString root = profileRoot(m_options);
    const QString profile = root + QStringLiteral("/warm");
    if (!PrepareOfficeProfile(profile)) {
        error = QStringLiteral("无法建立LibreOffice配置目录 ") + profile;
        return false;
    }
    const QString script = root + QStringLiteral("/render_helper.py");
    {
        QSaveFile f(script);
        if (!f.open(QIODevice::WriteOnly) || f.write(kHelper) <= 0 || !f.commit()) {
            error = QStringLiteral("无法写入渲染助手 ") + script;
            return false;
        }
    }
    // The pipe name joins the application pid and a random 32-bit hex number, so two stations, or
    // two starts of one station, do not connect to each other's office.
    const QString pipe = QStringLiteral("station_office_%1_%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate(), 0, 16);
    m_helper = std::make_unique<QProcess>();
    m_helper->setProgram(m_options.python);
    m_helper->setArguments({script, m_options.program, profileUrl(profile), pipe});
    // The channels are kept separate so stdout carries only the JSON lines, while stderr is read
    // only to explain a failed start.
    m_helper->setProcessChannelMode(QProcess::SeparateChannels);
    m_helper->start();
    if (!m_helper->waitForStarted(10000)) {
        error = QStringLiteral("无法启动渲染助手: ") + m_helper->errorString();
        m_helper.reset();
        return false;
    }
    QByteArray line;
    // The helper gives up on its own after 60 s; warmStartTimeoutMs limits how long this side
    // waits for the ready line.
    if (!readReply(m_options.warmStartTimeoutMs, line)) {
        error = QStringLiteral("常驻LibreOffice未能启动 ") + QString::fromLocal8Bit(m_helper->readAllStandardError()).simplified();
        stop();
        return false;
    }
    // A line that is not a JSON object yields an empty object, whose ok reads as false, so garbage
    // is treated as a failed start.
    const QJsonObject ready = QJsonDocument::fromJson(line).object();
    if (!ready.value(QStringLiteral("ok")).toBool()) {
        error = QStringLiteral("常驻LibreOffice未能启动 ") + ready.value(QStringLiteral("error")).toString();
        stop();
        return false;
    }
    // The pid comes as a JSON number and is read as a double. A missing pid gives 0, which stop()
    // skips.
    m_officePid = qint64(ready.value(QStringLiteral("pid")).toDouble());
    return true;
}

bool WarmOfficeRenderer::render(const QString &workbook, const QString &pdf, QString &error)
{
    // Starts lazily, and also restarts a helper that was stopped after an earlier timeout.
    if (!running() && !start(error))
        return false;
    // Compact JSON plus a newline makes one line per request, matching the helper's line-by-line
    // reading; for example {"in":"/t/a.xlsx","out":"/t/a.pdf"}.
    const QByteArray request =
        QJsonDocument(QJsonObject{{QStringLiteral("in"), QFileInfo(workbook).absoluteFilePath()},
                                  {QStringLiteral("out"), QFileInfo(pdf).absoluteFilePath()}})
            .toJson(QJsonDocument::Compact) +
        '\n';
    // The old PDF is removed first, so the size check after the reply cannot be satisfied by a
    // stale file.
    QFile::remove(pdf);
    m_helper->write(request);
    m_helper->waitForBytesWritten(5000);
    QByteArray line;
    if (!readReply(m_options.warmTimeoutMs, line)) {
        error = QStringLiteral("常驻LibreOffice转换PDF超时(%1秒)").arg(m_options.warmTimeoutMs / 1000);
        stop(); // a stuck office is not reused
        return false;
    }
    const QJsonObject reply = QJsonDocument::fromJson(line).object();
    // A conversion error leaves the helper running for the next ticket; only a timeout stops it.
    if (!reply.value(QStringLiteral("ok")).toBool() || QFileInfo(pdf).size() <= 0) {
        error = QStringLiteral("常驻LibreOffice转换PDF失败: ") + reply.value(QStringLiteral("error")).toString();
        return false;
    }
    return true;
}

// Each renderer gets its own copy of the same options.
OfficeRenderer::OfficeRenderer(OfficeOptions options)
    : m_warm(options)
    , m_cold(options)
{
}

// The warm error is only logged; when both renderers fail, the caller sees the cold renderer's
// error.
bool OfficeRenderer::render(const QString &workbook, const QString &pdf, QString &error)
{
    QString warmError;
    if (m_warm.render(workbook, pdf, warmError))
        return true;
    Log::LogCategory(QStringLiteral("常驻渲染失败，改用单次转换 ") + warmError, kStream);
    QString coldError;
    if (m_cold.render(workbook, pdf, coldError))
        return true;
    error = coldError;
    return false;
}

} // namespace st
