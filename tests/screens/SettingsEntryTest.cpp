// The main window's settings keys open the settings dialogs and take back
// what the operator confirmed.

#include "lanes/LaneFixture.h"

#include "backend/DeviceArchive.h"
#include "core/SettingsStore.h"
#include "core/StationSettings.h"
#include "lanes/OperatorActions.h"
#include "screens/BackOfficeDialogs.h"
#include "screens/DeviceSettingsDialog.h"
#include "screens/MainWindow.h"
#include "station/Station.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// The members are built in declaration order, so stationPrompter exists before the Station that
// takes it. The window and actions are built in the body, after station.Create(). The window is
// shown so that key events reach its plate field.
class SettingsEntryTest : public LaneFixture {
protected:
    ScriptedPrompter stationPrompter;
    st::Station station{stationPrompter};
    st::TPWBaseLoadometer archive;
    std::unique_ptr<st::TFrmMain_publicWeight> window;
    std::unique_ptr<st::OperatorActions> actions;

    SettingsEntryTest()
    {
        station.Create();
        window = std::make_unique<st::TFrmMain_publicWeight>(station);
        window->attachLanes(lanes);
        actions = std::make_unique<st::OperatorActions>(station, lanes, archive);
        window->attachOperatorActions(*actions);
        window->show();
    }
    // Presses Ctrl+key on the plate field and hands the modal dialog it
    // opens to `inside`, which must close it. False when none of type D opened.
    template <typename D> bool withDialog(int key, const std::function<void(D *)> &inside)
    {
        bool seen = false;
        int tries = 0;
        QObject guard; // no poll outlives this call
        // Polls until the dialog is up: the entry may pump events before it shows it.
        std::function<void()> poll = [&] {
            // Each poll checks whichever modal widget is active right now.
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *d = qobject_cast<D *>(modal)) {
                seen = true;
                inside(d);
            } else if (modal) {
                modal->close();
            } else if (++tries < 300) {
                QTimer::singleShot(10, &guard, poll);
            }
        };
        // Queued at 0 ms so that the first poll runs inside the dialog's own event loop while
        // sendEvent below is still blocked.
        QTimer::singleShot(0, &guard, poll);
        QWidget *plate = window->findChild<QWidget *>(QStringLiteral("edt_carNo_input"));
        QKeyEvent e(QEvent::KeyPress, key, Qt::ControlModifier);
        // sendEvent delivers the key synchronously and returns only after the opened dialog has
        // closed, so seen is final by the return.
        QApplication::sendEvent(plate, &e);
        return seen;
    }
};

TEST_F(SettingsEntryTest, SystemSettingsAreSavedWhenConfirmed)
{
    const bool opened = withDialog<st::TFrmConfig_carCamera>(Qt::Key_Q, [](st::TFrmConfig_carCamera *d) {
        EXPECT_EQ(d->windowTitle(), "系统设置");
        auto *interval = d->findChild<QLineEdit *>(QStringLiteral("edt_weight_aInterval"));
        ASSERT_NE(interval, nullptr);
        EXPECT_EQ(interval->text(), "10000") << "filled from the settings";
        interval->setText(QStringLiteral("15000"));
        QTest::mouseClick(d->findChild<QPushButton *>(QStringLiteral("BtnOK")), Qt::LeftButton);
        // If OK left the dialog open, rejecting it ends the nested loop so that withDialog can
        // return.
        if (d->isVisible())
            d->reject();
    });
    ASSERT_TRUE(opened);
    // The prompter records questions as "password:" followed by the station's operate password
    // digest.
    EXPECT_TRUE(stationPrompter.asked.contains(QStringLiteral("password:") + station.operatePasswordDigest));
    EXPECT_EQ(station.settings().value(QStringLiteral("aInterval")), "15000");
    st::StationSettings reread;
    // A fresh settings object read with IniRead shows that the value reached the file, not just
    // the station's copy in memory.
    reread.TransferSettings(st::IniRead);
    EXPECT_EQ(reread.value(QStringLiteral("aInterval")), "15000") << "saved to the settings file";
}

TEST_F(SettingsEntryTest, AddressAndBackOfficeDialogsOpenWithTheStationsValues)
{
    // Set before opening, so both dialogs must fill their address field from the station's
    // settings.
    station.settings().setValue(st::keys::PlatformUrl, QStringLiteral("http://192.168.7.7:26350/"));
    EXPECT_TRUE(withDialog<st::TFrmWeightUrl>(Qt::Key_F6, [](st::TFrmWeightUrl *d) {
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("edt_serverIp"))->text(), "http://192.168.7.7:26350/");
        d->reject();
    }));
    EXPECT_TRUE(withDialog<st::TFrmConfig_publicWeight>(Qt::Key_W, [this](st::TFrmConfig_publicWeight *d) {
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("edt_serverIp"))->text(), "http://192.168.7.7:26350/");
        EXPECT_EQ(d->findChild<QLineEdit *>(QStringLiteral("edt_deviceId"))->text(),
                  station.settings().value(st::keys::MachineCode));
        d->reject();
    }));
    // Both dialogs were rejected, so the stored URL is unchanged.
    EXPECT_EQ(station.settings().value(st::keys::PlatformUrl), "http://192.168.7.7:26350/");
}

} // namespace
