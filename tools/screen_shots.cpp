// Pictures of the operator screens for review: each window is built against
// the development back office started in-process, shown, and saved as PNG.
//   station_screenshots OUTPUT_DIR
#include "BackOfficeThread.h"
#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "backend/IotApi.h"
#include "core/HomePaths.h"
#include "core/Ids.h"
#include "core/StationSettings.h"
#include "lanes/StationAssembly.h"
#include "screens/BackOfficeDialogs.h"
#include "screens/DeviceSettingsDialog.h"
#include "screens/Dialogs.h"
#include "screens/DocumentDialogs.h"
#include "screens/DutyEmployeeDialog.h"
#include "screens/FactoryVehicleLists.h"
#include "screens/IdCardPad.h"
#include "screens/LocalPrinterDialog.h"
#include "screens/MessageBoxes.h"
#include "screens/PictureWindows.h"
#include "screens/PlateKeyboard.h"
#include "screens/RecordLists.h"
#include "screens/SerialSettingsDialog.h"
#include "screens/SerialTestWindow.h"
#include "screens/ShiftTareWindows.h"
#include "screens/VersionWindow.h"

#include <QApplication>
#include <QPushButton>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QTemporaryDir>
#include <QTextStream>

#include <functional>
#include <memory>

namespace {

// Absolute output folder, set once in main before any picture is taken; shoot appends the window
// name and ".png" to it.
QString g_out;
// Counts pictures that could not be saved; main returns 1 when it is nonzero, but every later
// window is still shot.
int g_failed = 0;

// Spins the event loop instead of sleeping so that layouts, paints and queued signals run. Each
// processEvents call may take up to 20 ms, so the wait can overrun ms by about that much.
void settle(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Shows the window without a modal loop, lets it paint and saves it.
void shoot(const QString &name, QWidget &w)
{
    // The window must be shown so it is laid out at its real size before the grab. Hiding it
    // afterwards keeps only one window on screen at a time.
    w.show();
    settle(400);
    const QString path = g_out + QLatin1Char('/') + name + QStringLiteral(".png");
    // grab renders the widget into a pixmap, and the ".png" suffix chooses the format. A false
    // result, for example from an output folder that could not be created, is reported as FAILED
    // and counted.
    const bool ok = w.grab().save(path);
    QTextStream(stdout) << (ok ? "wrote " : "FAILED ") << path << '\n';
    g_failed += ok ? 0 : 1;
    w.hide();
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    // A missing output folder is a usage error with exit code 2, kept apart from code 1, which
    // means a failed start or picture.
    if (argc < 2) {
        QTextStream(stderr) << "usage: station_screenshots OUTPUT_DIR\n";
        return 2;
    }
    // A relative argument is resolved against the current directory, so the printed paths are
    // absolute.
    g_out = QDir(QString::fromLocal8Bit(argv[1])).absolutePath();
    QDir().mkpath(g_out);

    // A private home and back office, so nothing of a real station is touched.
    QTemporaryDir home, simHome;
    // This must come before any st::home() call below, so that the plate picture and its folder
    // are made under the temporary directory.
    st::setHome(st::HomePaths(home.path()));
    sim::BackOfficeThread::Options o;
    o.home = simHome.path();
    o.deviceId = QStringLiteral("4F1B2C3D-0000-4000-8000-00000000A001");
    sim::BackOfficeThread office(o);
    QString error;
    // The back office must be running before its baseUrl is given to the session, the settings and
    // the windows. If it is not, nothing is shot and the tool exits with 1.
    if (!office.start(&error)) {
        QTextStream(stderr) << "development back office: " << error << '\n';
        return 1;
    }
    // The password is passed as the MD5 hex digest computed here, not as plain text.
    st::backend().SetSession(office.baseUrl(), QStringLiteral("default"), QString(), false,
                             st::Md5Hex(QStringLiteral("123456")));
    st::StationSettings settings;
    // The platform address in the settings points at the in-process back office, the same address
    // the session uses.
    settings.setValue(st::keys::PlatformUrl, office.baseUrl());
    st::TPWBaseLoadometer archive;
    // The archive carries the same device id the back office was started with.
    archive.deviceId() = o.deviceId;
    // Progress messages from the configuration windows are swallowed, so they show nothing beside
    // the window being shot.
    auto tell = [](const QString &) {};

    {
        // Each window lives in its own block, so it is destroyed before the next one is built.
        st::TFrmConfig_carCamera::Options opt;
        opt.tell = tell;
        // The printer choice is filled from this fixed list.
        opt.printers = [] { return QStringList{QStringLiteral("StationDemo")}; };
        st::TFrmConfig_carCamera w(opt);
        w.LoadFrom(settings);
        shoot(QStringLiteral("device-settings"), w);
    }
    {
        st::TFrmConfig_publicWeight::Options opt;
        opt.tell = tell;
        st::TFrmConfig_publicWeight w(settings, archive, opt);
        shoot(QStringLiteral("back-office-wizard"), w);
    }
    {
        st::TFrmWeightUrl::Options opt;
        opt.current = office.baseUrl();
        opt.tell = tell;
        st::TFrmWeightUrl w(settings, opt);
        shoot(QStringLiteral("back-office-address"), w);
    }
    {
        st::TFrmPasswordUpdate w(QStringLiteral("输入操作密码"), st::Md5Hex(QStringLiteral("x")));
        shoot(QStringLiteral("operation-password"), w);
    }
    {
        st::TFrmCarKeyboardPC w;
        shoot(QStringLiteral("plate-keyboard"), w);
        st::TFrmCarKeyboardPC_GD gd;
        shoot(QStringLiteral("plate-keyboard-gd"), gd);
        st::TFrmIDCardUpdate pad;
        shoot(QStringLiteral("id-card-pad"), pad);
        st::TFrmTareWeighUpdate number;
        shoot(QStringLiteral("number-pad"), number);
    }
    {
        st::TFrmChoiseMessage ask(QStringLiteral("未过磅,确定清空车牌吗？"));
        shoot(QStringLiteral("question-box"), ask);
        st::TFrmOKMessage ok(QStringLiteral("地磅后台未能连接！点击确定后重新连接"));
        shoot(QStringLiteral("message-box"), ok);
    }
    {
        st::TFrmLocalPrinter w({QStringLiteral("StationDemo"), QStringLiteral("Office")}, QStringLiteral("StationDemo"));
        shoot(QStringLiteral("local-printer"), w);
    }
    {
        const st::DocumentDialogInput in{QStringLiteral("粤A12345"), QStringLiteral("YD0001"), QStringLiteral("YD0001"),
                                         QStringLiteral("common"), {}, false};
        st::TFrmDocumentCode waybill(st::TFrmDocumentCode::Waybill, in, {});
        shoot(QStringLiteral("waybill-dialog"), waybill);
        st::TFrmDocumentCode voucher(st::TFrmDocumentCode::Voucher, in, {});
        shoot(QStringLiteral("voucher-dialog"), voucher);
    }
    // Shared by the record-list windows. runModal does nothing, so a list that asks for a modal
    // dialog never starts a nested loop that would stall the run.
    st::RecordListEnvironment env;
    env.api = [] { return st::ApiContext{}; };
    env.settings = &settings;
    env.platformUrl = office.baseUrl();
    env.runModal = [](QDialog &) {};
    {
        st::TFrmBaseWeightList_AFC w(env);
        // The size has to be set before shoot, since the window is grabbed at whatever size it has
        // when shown.
        w.resize(1280, 720);
        shoot(QStringLiteral("weighing-list"), w);
        st::TFrmMeterWeightRecordList tare(env);
        tare.resize(1280, 720);
        shoot(QStringLiteral("tare-list"), tare);
    }
    {
        st::TFrmShowImageUrl3 w({st::TPWBaseConfig{}, office.baseUrl(), 1366});
        w.setPaths({QString(), QString(), QString(), QString(), QString(), QString()});
        shoot(QStringLiteral("pictures"), w);
        st::TFrmShowImageUrlMax large({st::TPWBaseConfig{}, office.baseUrl(), 1366});
        shoot(QStringLiteral("picture-large"), large);
    }
    {
        // A plate picture as a camera would have left it in the program folder.
        const QString name = QStringLiteral("Log/plate/demo.jpg");
        // QImage::save does not create folders, so the plate folder is made first.
        QDir().mkpath(st::home().home() + QStringLiteral("/Log/plate"));
        QImage picture(640, 360, QImage::Format_RGB32);
        picture.fill(QColor(40, 90, 140));
        // The format is named explicitly rather than taken from the file suffix.
        picture.save(st::ProgramFolderPicture(name), "JPEG");
        st::TFrmShowImageLocal w;
        w.setFileName(st::ProgramFolderPicture(name));
        shoot(QStringLiteral("picture-local"), w);
    }
    {
        st::TFrmBaseWeightDetailMx w(env);
        w.resize(1280, 720);
        shoot(QStringLiteral("weighing-details"), w);
    }
    {
        st::TFrmDutyEmployee w(settings, [] { return st::QueryDutyEmployees(st::ApiContext{}, st::TBaseEmployee{}, 1, 50); });
        shoot(QStringLiteral("duty-employee"), w);
    }
    {
        st::TFrmMscommSettings w(st::LoadSerialChoices(settings));
        shoot(QStringLiteral("serial-settings"), w);
        st::TFrmMSCommTest test;
        shoot(QStringLiteral("serial-test"), test);
        st::TFrmChoiseMessage3 ask(QStringLiteral("是否确认"));
        shoot(QStringLiteral("question-box-3"), ask);
    }
    {
        // The shift tare windows work on the lanes of a whole (offline) station.
        st::DialogPrompter prompter;
        // The prompter is declared before the station, so it is destroyed after it and outlives
        // every use the station makes of it.
        st::StationAssembly station(prompter);
        st::TFrmMeterClassWeigh tare(station.lanes());
        tare.setLane(0);
        tare.setPlate(QStringLiteral("闽A12345"));
        tare.setStatus(QStringLiteral("进厂过磅"));
        tare.setWeight(QStringLiteral("14.36"));
        shoot(QStringLiteral("shift-tare"), tare);
        st::TFrmMeterClassWeighManual manual(station.lanes());
        manual.setLane(0);
        manual.setPlate(QStringLiteral("闽A12345"));
        manual.setStatus(QStringLiteral("进厂过磅"));
        shoot(QStringLiteral("shift-tare-manual"), manual);
    }
    {
        st::VersionContext ctx;
        ctx.currentVersion = QStringLiteral("24.06.27.347");
        ctx.programTag = QStringLiteral("kavoAutoWeight");
        // A start time 90000 seconds (25 hours) back gives the window a running time of more than
        // a day to show.
        ctx.startTime = QDateTime::currentDateTime().addSecs(-90000);
        ctx.platformUrl = office.baseUrl();
        ctx.archive = archive;
        st::FillVersionDefaults(ctx, nullptr);
        st::TFrmVersion w(ctx);
        shoot(QStringLiteral("version"), w);
    }
    {
        st::FactoryListEnvironment fenv;
        fenv.api = [] { return st::ApiContext{}; };
        fenv.settings = &settings;
        st::FactoryVehicleLists w(true, fenv);
        // A wider-than-tall size is set before shooting, as with the record lists.
        w.resize(1280, 400);
        shoot(QStringLiteral("gate-lists"), w);
    }
    // Returns 0 only when every picture was saved.
    return g_failed == 0 ? 0 : 1;
}
