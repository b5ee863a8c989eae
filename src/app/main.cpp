#include "app/ShutdownSignals.h"
#include "app/SingleInstance.h"
#include "backend/DeviceArchive.h"
#include "core/HomePaths.h"
#include "core/Log.h"
#include "devices/cameras/KVCameras.h"
#include "screens/CameraTestWindow.h"
#include "screens/DeviceSettingsDialog.h"
#include "screens/Dialogs.h"
#include "screens/MainWindow.h"
#include "app/StationTicketPrinter.h"
#include "backend/WeightLogRecords.h"
#include "backend/BackendClient.h"
#include "tickets/RecordExport.h"
#include "screens/PictureWindows.h"
#include "screens/RecordLists.h"
#include "lanes/StationAssembly.h"
#include "tickets/PrintSystem.h"
#include "tickets/SampleTemplates.h"
#include "station/DeviceRuntime.h"
#include "station/Station.h"
#include "station/StationDevices.h"
#include "station/StationConstants.h"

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
        st::StationTicketPrinter tickets;
        st::StationAssembly::Options options;
        options.printer = &tickets;
        st::StationAssembly assembly(prompter, std::move(options));
        st::Station &station = assembly.station;
        st::DeviceRuntime &devices = assembly.devices;
        st::CamerasUnit &cameras = assembly.cameras;
        std::unique_ptr<st::TFrmMain_publicWeight> window;
        try {
            station.Create();
            window = std::make_unique<st::TFrmMain_publicWeight>(station);
        } catch (const std::exception &e) {
            st::Log::LogError(QStringLiteral("主窗体创建失败 ") + QString::fromLocal8Bit(e.what()));
            return 1;
        }
        // New stations get our sample tickets; a site's own templates stay.
        st::InstallSampleTemplates(st::home().excel());
        tickets.bind({&station.settings(), &station.messages(),
                      [&assembly] { return assembly.environment().backOffice.context(); },
                      [&assembly](const QString &text) { assembly.lanes().out().Speak(text, 0); }});
        window->attachLanes(assembly.lanes());
        window->attachOperatorActions(assembly.operatorActions());
        prompter.setParent(window.get());
        prompter.setPlateCheck([&station] { return st::PlateCheckFromConfig(station.config()); });
        // The record lists reprint through the station's tickets and export
        // through the spreadsheet writer.
        window->setRecordListEnvironment([&assembly, &station, &tickets, w = window.get()] {
            st::RecordListEnvironment env;
            env.api = [&assembly] { return assembly.environment().backOffice.context(); };
            env.settings = &station.settings();
            env.platformUrl = station.settings().value(st::keys::PlatformUrl);
            env.printTime = [] { return st::backend().GetPrintTime(); };
            env.messageLine = [&station](const QString &text) { station.messages().ShowMessageLine(text); };
            env.printWeighing = [&tickets](st::TPWBaseWeight &r) { return tickets.Reprint(r); };
            env.printShiftTare = [&tickets](st::TMeterWeightRecord &e) { return tickets.PrintShiftTare(e); };
            env.printTransfer = [&tickets](st::TMeterWeightRecord &e) { return tickets.PrintTransfer(e); };
            env.exportGrid = [](const QString &caption, const QList<QStringList> &rows, QString &error) {
                return st::ExportGridToExcel(caption, rows, error);
            };
            env.showPictures = [&station, w](const QStringList &paths) {
                st::TFrmShowImageUrl3 pictures({station.config().item(QStringLiteral("Image")),
                                                st::backend().platformUrl, w->width()},
                                               w);
                pictures.setPaths(paths);
                pictures.exec();
            };
            env.tareListAllowed = [w] {
                auto *tare = w->findChild<QWidget *>(QStringLiteral("BtnTareWeightA"));
                return tare && !tare->isHidden();
            };
            return env;
        });
        // The cameras show their video in the window's panels.
        st::TFrmMain_publicWeight *w = window.get();
        devices.cameraSupervision().videoPanel = [w](bool plate, int screen) -> quintptr {
            QWidget *panel = w->videoPanel(plate, screen);
            return panel ? panel->winId() : 0;
        };
        devices.cameraSupervision().panelHint = [w](quintptr panel, bool online) { w->setPanelHint(panel, online); };
        QObject::connect(w, &st::TFrmMain_publicWeight::videoPanelDoubleClicked, w, [&, w](QWidget *panel) {
            st::TFrmShowVideo::Context context;
            context.messages = &station.messages();
            context.askOperationPassword = [&station] {
                return station.AskOperationPassword(station.operatePasswordDigest);
            };
            context.gatePasswordRequired = station.settings().value(QStringLiteral("openGatePassword")) == "1";
            context.backOfficeTime = devices.cameraSupervision().backOfficeTime;
            st::OpenCameraTestForPanel(panel, cameras.cameras(), context, w);
        });
        QObject::connect(&instance, &st::SingleInstance::activationRequested, window.get(),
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
            QTimer::singleShot(3000, window.get(), [w = window.get(), shot] { w->grab().save(shot); });
        rc = QApplication::exec();
        station.Destroy();
    }
    return rc;
}
