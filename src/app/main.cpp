#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "app/StationApp.h"
#include "core/HomePaths.h"
#include "core/Log.h"
#include "screens/DeviceSettingsDialog.h"
#include "screens/Dialogs.h"
#include "screens/MainWindow.h"
#include "station/StationConstants.h"
#include "tickets/PrintSystem.h"

#include <QApplication>
#include <QDir>
#include <QPixmap>
#include <QScreen>
#include <QTimer>

#include <cstdio>

int main(int argc, char **argv)
{
    st::MaskFloatingPointExceptions();
    QApplication app(argc, argv);
    QApplication::setApplicationName(st::ApplicationName);
    QApplication::setApplicationVersion(QStringLiteral("3.2.5"));

    // A build tree's Station keeps its folder beside the executable; an
    // installed one uses ~/.local/share/station unless told otherwise.
    const QString homeDir = st::HomePaths::resolve(QApplication::arguments(), QApplication::applicationDirPath(),
                                                   st::HomePaths::userDataHome());
    if (homeDir.isEmpty()) {
        // No folder for logs yet: the message goes to the terminal.
        std::fputs("station: no program folder (no user data folder); give one with --home DIR\n", stderr);
        return 1;
    }
    st::setHome(st::HomePaths(homeDir));
    st::home().ensureFolders();
    // From here a shutdown request waits for the event loop instead of
    // killing the process half-way through its start.
    st::ShutdownSignals shutdownSignals;

    // The instance name is fixed; tests run beside a live Station under their own.
    const QString instanceName = qEnvironmentVariable("STATION_INSTANCE_NAME", st::ApplicationName);
    st::SingleInstance instance(instanceName, st::home().bin());
    if (!instance.acquire())
        return 0;

    st::DialogPrompter prompter;
    // The settings dialog offers the printers of the print system.
    st::setLocalPrinterSource([] { return st::CupsSpooler().printers(); });
    int rc = 0;
    {
        st::StationApp stationApp(prompter);
        if (!stationApp.Start())
            return 1;
        st::Station &station = stationApp.station();
        st::TFrmMain_publicWeight *window = stationApp.window();
        QObject::connect(&instance, &st::SingleInstance::activationRequested, window,
                         &st::TFrmMain_publicWeight::bringToFront);
        // A system shutdown leaves like a permitted exit, without asking: the
        // loops end (a modal dialog's too) and the release below runs.
        auto systemClose = [&station](int signal) {
            station.SystemCloseRequested(st::ShutdownSignals::signalName(signal));
            QCoreApplication::exit(0);
        };
        QObject::connect(&shutdownSignals, &st::ShutdownSignals::shutdownRequested, &station, systemClose);
        // One that came while the station was starting: as soon as the loop runs.
        if (const int early = shutdownSignals.received())
            QTimer::singleShot(0, &station, [systemClose, early] { systemClose(early); });
        // Without a window manager "maximised" means nothing: fill the screen.
        if (QScreen *screen = QGuiApplication::primaryScreen())
            window->setGeometry(screen->availableGeometry());
        window->showMaximized();
        // For a station shown on a virtual display: a picture of the window.
        const QString shot = qEnvironmentVariable("STATION_SCREENSHOT");
        if (!shot.isEmpty())
            QTimer::singleShot(3000, window, [w = window, shot] { w->grab().save(shot); });
        rc = QApplication::exec();
        station.Destroy();
    }
    return rc;
}
