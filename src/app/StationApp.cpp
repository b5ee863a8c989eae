/*
 * Builds and wires the running Station. The constructor creates the assembly and hands it this
 * object's own ticket printer unless the options already carry one. Start creates the station,
 * starts the gate post, builds the main window and binds the tickets, then wires the window and,
 * when the assembly has gates, the gate-post lists. The wiring gives out lambdas that capture the
 * assembly, the station, the tickets and the window by reference, so they must not outlive this
 * object. The destructor unhooks the gates and the layout hook before it destroys the window.
 */
#include "app/StationApp.h"

#include "backend/BackendClient.h"
#include "backend/WeightLogRecords.h"
#include "core/HomePaths.h"
#include "core/Log.h"
#include "lanes/Gate.h"
#include "devices/cameras/KVCamera.h"
#include "devices/cameras/KVCameras.h"
#include "screens/AccessDriverWindows.h"
#include "screens/CameraTestWindow.h"
#include "screens/Dialogs.h"
#include "screens/FactoryVehicleLists.h"
#include "screens/MainWindow.h"
#include "screens/PictureWindows.h"
#include "screens/RecordLists.h"
#include "station/CameraSupervision.h"
#include "tickets/RecordExport.h"
#include "tickets/SampleTemplates.h"

namespace st {

namespace {

// The options arrive by value, and only an empty printer slot is filled, so a printer given by the
// caller, a test's for example, takes precedence.
StationAssembly::Options withPrinter(StationAssembly::Options options, TicketPrinter *printer)
{
    if (!options.printer)
        options.printer = printer;
    return options;
}

} // namespace

// m_tickets is declared before m_assembly, so it is already constructed when the assembly receives
// its address.
StationApp::StationApp(DialogPrompter &prompter, StationAssembly::Options options)
    : m_prompter(prompter)
    , m_assembly(std::make_unique<StationAssembly>(prompter, withPrinter(std::move(options), &m_tickets)))
{
}

// The layout hook is cleared only when wireGatePost ran, because only then does it capture the
// lists that the window owns. The explicit reset destroys the window before m_gateDialogs and the
// assembly, which are declared before it.
StationApp::~StationApp()
{
    // The window goes before the lanes and gates it shows; nothing may reach
    // its lists or dialogs afterwards.
    if (Gates *gates = m_assembly->gates())
        gates->wire(nullptr, {});
    if (m_lists)
        m_assembly->station.hooks.applyLayout = nullptr;
    m_window.reset();
}

// The station must exist before the window, which takes it by reference. A std::exception from any
// of the three steps is logged and Start returns false, leaving whatever was built for the
// destructor.
bool StationApp::Start()
{
    Station &station = m_assembly->station;
    try {
        station.Create();
        m_assembly->StartGatePost();
        m_window = std::make_unique<TFrmMain_publicWeight>(station);
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("主窗体创建失败 ") + QString::fromLocal8Bit(e.what()));
        return false;
    }
    // New stations get our sample tickets; a site's own templates stay.
    InstallSampleTemplates(home().excel());
    StationAssembly &assembly = *m_assembly;
    // The binding's lambdas look up the back-office context and the lanes on every call, so each
    // ticket sees the current ones.
    m_tickets.bind({&station.settings(), &station.messages(),
                    [&assembly] { return assembly.environment().backOffice.context(); },
                    [&assembly](const QString &text) { assembly.lanes().out().Speak(text, 0); }});
    wireWindow();
    if (m_assembly->gates())
        wireGatePost();
    return true;
}

void StationApp::wireWindow()
{
    StationAssembly &assembly = *m_assembly;
    Station &station = assembly.station;
    TFrmMain_publicWeight *w = m_window.get();
    w->attachLanes(assembly.lanes());
    w->attachOperatorActions(assembly.operatorActions());
    // The plate check reads the station's configuration each time it runs, not once here.
    m_prompter.setParent(w);
    m_prompter.setPlateCheck([&station] { return PlateCheckFromConfig(station.config()); });
    // The record lists reprint through the station's tickets and export
    // through the spreadsheet writer.
    StationTicketPrinter &tickets = m_tickets;
    // The window calls this factory to build the environment; the platform URL is read each time
    // the factory runs.
    w->setRecordListEnvironment([&assembly, &station, &tickets, w] {
        RecordListEnvironment env;
        env.api = [&assembly] { return assembly.environment().backOffice.context(); };
        env.settings = &station.settings();
        env.platformUrl = station.settings().value(keys::PlatformUrl);
        env.printTime = [] { return backend().GetPrintTime(); };
        env.messageLine = [&station](const QString &text) { station.messages().ShowMessageLine(text); };
        env.printWeighing = [&tickets](TPWBaseWeight &r) { return tickets.Reprint(r); };
        env.printShiftTare = [&tickets](TMeterWeightRecord &e) { return tickets.PrintShiftTare(e); };
        env.printTransfer = [&tickets](TMeterWeightRecord &e) { return tickets.PrintTransfer(e); };
        env.exportGrid = [](const QString &caption, const QList<QStringList> &rows, QString &error) {
            return ExportGridToExcel(caption, rows, error);
        };
        // The picture dialog runs modally, so the call blocks until it is closed.
        env.showPictures = [&station, w](const QStringList &paths) {
            TFrmShowImageUrl3 pictures({station.config().item(QStringLiteral("Image")), backend().platformUrl,
                                        w->width()},
                                       w);
            pictures.setPaths(paths);
            pictures.exec();
        };
        // The tare list is allowed only while the window has a child named BtnTareWeightA that is
        // not hidden; without that button the answer is false.
        env.tareListAllowed = [w] {
            auto *tare = w->findChild<QWidget *>(QStringLiteral("BtnTareWeightA"));
            return tare && !tare->isHidden();
        };
        return env;
    });
    // The cameras show their video in the window's panels.
    DeviceRuntime &devices = assembly.devices;
    // Returns the panel's native window id, or 0 when the window has no panel for that
    // plate/screen pair. In Qt, asking for winId makes the widget native.
    devices.cameraSupervision().videoPanel = [w](bool plate, int screen) -> quintptr {
        QWidget *panel = w->videoPanel(plate, screen);
        return panel ? panel->winId() : 0;
    };
    devices.cameraSupervision().panelHint = [w](quintptr panel, bool online) { w->setPanelHint(panel, online); };
    CamerasUnit &cameras = assembly.cameras;
    // The gate password is required only when the setting is exactly "1".
    QObject::connect(w, &TFrmMain_publicWeight::videoPanelDoubleClicked, w, [&station, &devices, &cameras, w](QWidget *panel) {
        TFrmShowVideo::Context context;
        context.messages = &station.messages();
        context.askOperationPassword = [&station] { return station.AskOperationPassword(station.operatePasswordDigest); };
        context.gatePasswordRequired = station.settings().value(QStringLiteral("openGatePassword")) == "1";
        context.backOfficeTime = devices.cameraSupervision().backOfficeTime;
        OpenCameraTestForPanel(panel, cameras.cameras(), context, w);
    });
}

void StationApp::wireGatePost()
{
    StationAssembly &assembly = *m_assembly;
    Station &station = assembly.station;
    TFrmMain_publicWeight *w = m_window.get();
    // The gate dialogs are owned here and parented to the window, which is why the destructor
    // removes the window first.
    m_gateDialogs = std::make_unique<WindowGateDialogs>(w);
    auto api = [&assembly] { return assembly.environment().backOffice.context(); };
    auto line = [&station](const QString &text) { station.messages().ShowMessageLine(text); };
    FactoryListEnvironment env;
    env.api = api;
    env.settings = &station.settings();
    env.messageLine = line;
    // The visitor window opens the pedestrian gates through the camera
    // position kept for it, logged in for the one opening only.
    CamerasUnit &cameras = assembly.cameras;
    // The camera is looked up by a fixed position on every opening. It returns false when the
    // camera is missing or the login fails; Logout runs only after a successful Login.
    auto openPedestrianGate = [&cameras, &station](const QString &address) {
        TKVCamera *camera = cameras.cameras().find(93);
        if (!camera)
            return false;
        const int type = station.settings().value(QStringLiteral("aLeftType")).toInt();
        if (!camera->Login(nullptr, type, false, 0, 0, {}, QStringLiteral("admin"), address))
            return false;
        const bool opened = camera->OpenGate();
        camera->Logout();
        return opened;
    };
    // The lambda captures the address of m_lists because m_lists is set only below, by
    // attachGatePost; the visitor window reads it when it runs and skips the refresh while it is
    // still null.
    FactoryVehicleLists **lists = &m_lists;
    env.openVisitorEntry = [api, line, openPedestrianGate, &station, w, lists](const QString &bookingId) {
        VisitorEntryEnvironment visitorEnv;
        visitorEnv.api = api;
        visitorEnv.settings = &station.settings();
        visitorEnv.messageLine = line;
        visitorEnv.openPedestrianGate = openPedestrianGate;
        visitorEnv.changed = [lists] {
            if (*lists)
                (*lists)->RefreshFactoryList(VisitorList);
        };
        TFrmAccessDriver_visitor window(bookingId, std::move(visitorEnv), w);
        window.exec();
    };
    m_lists = w->attachGatePost(*assembly.gates(), std::move(env), m_gateDialogs.get());
    // A reload lays the lists out again after the weighing layout.
    auto layout = station.hooks.applyLayout;
    FactoryVehicleLists *shown = m_lists;
    // The previous hook runs first, then the gate layout. The raw pointer captured here is the
    // reason the destructor clears the hook before the window that owns the lists goes away.
    station.hooks.applyLayout = [layout, shown] {
        if (layout)
            layout();
        shown->ApplyGateLayout();
    };
}

} // namespace st
