#pragma once

// The Station's real window built in the test process, as main() builds it,
// beside station-sim started as a process: trucks come from the sim's truck
// scenario, the test acts as the operator on the window and answers its
// modal dialogs. Every wait has a deadline.

#include "TempHome.h"
#include "support/PrivateCups.h"
#include "support/SimControl.h"
#include "support/StationHome.h"
#include "app/StationApp.h"
#include "core/HomePaths.h"
#include "screens/Dialogs.h"
#include "screens/MainWindow.h"
#include "station/Station.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDeadlineTimer>
#include <QDialog>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <cups/cups.h>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace window_test {

const QString kDeviceId = QStringLiteral("9C1E5A80-2B7D-4E11-A0C3-5F00E2E20077");

// Runs the event loop until `condition` holds or `ms` have passed.
inline bool WaitUntil(const std::function<bool()> &condition, int ms)
{
    QDeadlineTimer deadline(ms);
    while (!condition()) {
        if (deadline.hasExpired())
            return condition();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(10);
    }
    return true;
}

inline bool PortOpen(const QString &address, quint16 port)
{
    QTcpSocket probe;
    probe.connectToHost(address, port);
    return probe.waitForConnected(200);
}





// Answers the modal dialogs the Station opens while the test waits or
// clicks. Each step names the dialog it expects (object name) and acts on
// it; it returns true when done, false to be asked again at the next poll.
// A dialog no step expects is recorded and rejected, and a dialog that
// stays open past its deadline is closed, so no test hangs on a modal.
class ModalAnswerer : public QObject {
public:
    struct Step {
        QString dialog;
        std::function<bool(QWidget *)> act;
    };
    QList<Step> steps;
    QStringList unexpected;
    QStringList overdue;
    int stepDeadlineMs = 90000;

    ModalAnswerer()
    {
        m_timer.setInterval(50);
        connect(&m_timer, &QTimer::timeout, this, &ModalAnswerer::poll);
        m_timer.start();
    }
    void expect(const QString &dialog, std::function<bool(QWidget *)> act) { steps.append({dialog, std::move(act)}); }

    static QString describe(QWidget *w)
    {
        QString text = w->metaObject()->className() + QStringLiteral(" ") + w->objectName() + QStringLiteral(" ") +
                       w->windowTitle();
        if (auto *box = qobject_cast<QMessageBox *>(w))
            text += QStringLiteral(": ") + box->text();
        return text;
    }

private:
    void poll()
    {
        if (m_busy)
            return;
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal)
            return;
        if (modal != m_seen) {
            m_seen = modal;
            m_since.start();
        }
        m_busy = true;
        if (!steps.isEmpty() && modal->objectName() == steps.first().dialog) {
            const std::function<bool(QWidget *)> act = steps.first().act;
            if (act(modal)) {
                steps.removeFirst();
                m_handled = modal;
                m_since.start();
            } else if (m_since.elapsed() > stepDeadlineMs) {
                close(modal, overdue);
            }
        } else if (modal == m_handled) {
            // Answered; it closes by itself once its action has run.
            if (m_since.elapsed() > stepDeadlineMs)
                close(modal, overdue);
        } else {
            close(modal, unexpected);
        }
        m_busy = false;
    }
    static void close(QWidget *modal, QStringList &into)
    {
        into << describe(modal);
        if (auto *dialog = qobject_cast<QDialog *>(modal))
            dialog->reject();
        else
            modal->close();
    }

    QTimer m_timer;
    bool m_busy = false;
    QPointer<QWidget> m_seen;
    QPointer<QWidget> m_handled;
    QElapsedTimer m_since;
};

template <class T> T *Find(QWidget *parent, const char *name)
{
    return parent ? parent->findChild<T *>(QLatin1String(name)) : nullptr;
}

class StationWindowFixture : public ::testing::Test {
protected:
    QString address;
    QTemporaryDir simHome;
    std::unique_ptr<TempHome> home;
    std::unique_ptr<QProcess> sim;
    std::unique_ptr<st::DialogPrompter> prompter;
    std::unique_ptr<st::StationApp> app;
    std::unique_ptr<ModalAnswerer> modals;
    QByteArray extraSettings;
    QStringList extraSimArguments;
    // The scenario's control port: 7140 the trucks, 7141 the gate scenario.
    quint16 controlPort = 7140;
    // Back-office configuration for the test, set before the Station loads it.
    QList<QJsonObject> remoteConfig;

    void TearDown() override
    {
        if (modals) {
            EXPECT_TRUE(modals->unexpected.isEmpty()) << modals->unexpected.join('\n').toStdString();
            EXPECT_TRUE(modals->overdue.isEmpty()) << modals->overdue.join('\n').toStdString();
        }
        if (app) {
            app->station().Destroy();
            app.reset();
        }
        prompter.reset();
        modals.reset();
        if (sim && sim->state() != QProcess::NotRunning) {
            sim->kill();
            sim->waitForFinished(3000);
        }
        home.reset();
        qunsetenv("STATION_CAMERA_SIM");
    }

    void writeSettings()
    {
        const QByteArray a = address.toUtf8();
        // The operator weighs: no automatic weighing, so a truck stands on
        // the scale until the test acts.
        ASSERT_TRUE(WriteStationSettings(home->paths().home(), kDeviceId, address,
                "[FRMMAIN_PUBLICWEIGHT]\n" +
                // The test's own settings first: of a repeated key the first one counts.
                extraSettings +
                "WEIGHTIP=" + a + "\nAENABLED=1\nACAPTION=comm\nBENABLED=1\nBCAPTION=comm2\n"
                "ALEFTIP=127.0.0.21\nALEFTENABLED=1\nARIGHTIP=127.0.0.31\nARIGHTENABLED=1\n"
                "BLEFTIP=127.0.0.22\nBLEFTENABLED=1\nBRIGHTIP=127.0.0.32\nBRIGHTENABLED=1\n"
                "AMIDIP=127.0.0.41\nAMIDENABLED=1\nAMIDTYPE=31\n"
                "RASTERIP=" + a + "\nRASTER_AENABLED=1\nRASTER_BENABLED=1\n"
                "RASTER1_CAPTION=X0\nRASTER2_CAPTION=X1\nRASTER3_CAPTION=X2\nRASTER4_CAPTION=X3\n"
                "SIGNALLIGHT01_CAPTION=Y01\nSIGNALLIGHT23_CAPTION=Y23\n"
                "AUTOWEIGHT=0\nAINTERVAL=1000\nBINTERVAL=1000\n"));
    }

    // station-sim on `addr`, then the Station with its window, shown.
    void start(const QString &addr)
    {
        address = addr;
        home = std::make_unique<TempHome>();
        writeSettings();
        sim = std::make_unique<QProcess>();
        sim->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QStringList arguments{"--home", simHome.path(), "--address", address, "--device-id", kDeviceId,
                              "--no-demo"};
        arguments += extraSimArguments;
        arguments += QStringList{"backoffice", "weight", "plc", "camera", "scenario"};
        if (extraSettings.contains("SCANNER_ALEFTIP"))
            arguments << QStringLiteral("scanner");
        sim->start(QStringLiteral(STATION_BIN_DIR "/station-sim"), arguments);
        ASSERT_TRUE(sim->waitForStarted(5000));
        ASSERT_TRUE(WaitUntil([&] { return PortOpen(address, 26350) && PortOpen(address, controlPort); }, 20000))
            << "station-sim did not come up";
        if (controlPort == 7140)
            SimControl(address, 7140, {{"op", "timing"}, {"arriveMs", 1500}, {"driveOnMs", 2000}, {"leaveDelayMs", 2500},
                              {"driveOffMs", 1500}, {"gapMs", 1000}, {"standTimeoutMs", 45000}});
        for (const QJsonObject &item : remoteConfig)
            ASSERT_EQ(SimPost(address, QStringLiteral("sim/config"), item).value("code").toInt(-1), 0);

        qputenv("STATION_CAMERA_SIM", (address + QStringLiteral(":7130")).toUtf8());
        st::home().ensureFolders();
        modals = std::make_unique<ModalAnswerer>();
        prompter = std::make_unique<st::DialogPrompter>();
        app = std::make_unique<st::StationApp>(*prompter);
        ASSERT_TRUE(app->Start());
        window()->resize(1600, 1000);
        window()->show();
        ASSERT_TRUE(WaitUntil([&] { return memo().contains(QStringLiteral("加载配置完成")); }, 30000))
            << memo().toStdString();
    }

    QWidget *window() { return app ? app->window() : nullptr; }
    template <class T> T *child(const char *name) { return Find<T>(window(), name); }
    QString memo() { return child<QPlainTextEdit>("edt_memo") ? child<QPlainTextEdit>("edt_memo")->toPlainText() : QString(); }
    QString laneAStatus() { return child<QLabel>("lbl_inputPlate")->text(); }
    QString laneAPlate() { return child<QLineEdit>("edt_carNo_input")->text(); }

    int push(const QString &plate, int grossKg, const QString &waybill = {})
    {
        QJsonObject order{{"op", "push"}, {"lane", "A"}, {"plate", plate}, {"grossKg", grossKg}, {"camera", "left"}};
        if (!waybill.isEmpty())
            order.insert("waybill", waybill);
        return SimControl(address, 7140, order).value("id").toInt();
    }
    QJsonObject truck(int id) { return SimControl(address, 7140, {{"op", "truck"}, {"id", id}}).value("truck").toObject(); }

    // The truck stands on Lane A, admitted, and the Station reads its weight
    // steady three times over: the operator may act now.
    bool readyOnLaneA(const QString &plate, const QString &weight, int ms = 60000)
    {
        return WaitUntil(
            [&] {
                auto *shape = child<QWidget>("Shape1");
                return laneAPlate() == plate && shape && shape->property("stable").toBool() &&
                       child<QLineEdit>("Edt_weightValue")->text() == weight &&
                       child<QLineEdit>("Edt_weightValue2")->text() == weight &&
                       child<QLineEdit>("Edt_weightValue3")->text() == weight;
            },
            ms);
    }

    QJsonArray records(const QString &family)
    {
        return SimGet(address, QStringLiteral("sim/records?family=") + family).toArray();
    }
    QList<QJsonObject> recordsOf(const QString &family, const char *plateKey, const QString &plate)
    {
        QList<QJsonObject> out;
        for (const QJsonValue &v : records(family))
            if (v.toObject().value(QLatin1String(plateKey)).toString() == plate)
                out << v.toObject();
        return out;
    }
    int requestsTo(const QString &path)
    {
        return SimGet(address, QStringLiteral("sim/requests?path=") + path).toArray().size();
    }
};

// A click on a dialog's button once the answerer has returned: the click
// may run a while (back-office calls, a ticket) and must not block the polls.
inline bool ClickLater(QWidget *dialog, const char *button)
{
    auto *b = Find<QAbstractButton>(dialog, button);
    if (!b || !b->isEnabled())
        return false;
    QTimer::singleShot(0, b, [b] { b->click(); });
    return true;
}

} // namespace window_test
