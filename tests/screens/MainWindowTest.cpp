/*
 * Tests the station main window on its own (object names, captions, video panels, visibility after
 * a reload, close rules, the manual weight display), the shared message boxes, and then Lane B's
 * picture button over LaneFixture's fake lanes. MainWindowTest builds the station and the window
 * in SetUp with a ScriptedPrompter, and each test sets that prompter's answers before clicking.
 * The picture-button fixture reaches the modal local-picture window through a zero-delay timer,
 * records its title, parent and picture, and closes it with Escape.
 */
#include "TempHome.h"
#include "lanes/LaneFixture.h"
#include "support/Fakes.h"

#include "core/Ids.h"
#include "screens/Dialogs.h"
#include "screens/MainWindow.h"
#include "screens/PictureWindows.h"
#include "station/Station.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <QTimer>
#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

namespace {

class MainWindowTest : public ::testing::Test {
protected:
    TempHome home;
    ScriptedPrompter prompter;
    st::Station station{prompter};
    std::unique_ptr<st::TFrmMain_publicWeight> window;

    void SetUp() override
    {
        station.Create();
        window = std::make_unique<st::TFrmMain_publicWeight>(station);
    }
    template <typename T> T *child(const char *name) { return window->findChild<T *>(QLatin1String(name)); }
};

TEST_F(MainWindowTest, CarriesTheStationsObjectNamesAndCaption)
{
    EXPECT_EQ(window->objectName(), "FrmMain_publicWeight");
    EXPECT_EQ(window->windowTitle(), "zivozo");
    auto *memo = child<QPlainTextEdit>("edt_memo");
    auto *machine = child<QLabel>("edt_MachineCode");
    ASSERT_NE(memo, nullptr);
    ASSERT_NE(machine, nullptr);
    EXPECT_EQ(machine->text(), "设备:");
    for (const char *name : {"edt_carNo_input", "edt_carNo_output", "Edt_weightValue", "Edt_weightValue2",
                             "Edt_weightValue3", "Edt_weightValue11", "Edt_weightValue12", "Edt_weightValue13"})
        EXPECT_NE(child<QLineEdit>(name), nullptr) << name;
    EXPECT_EQ(child<QLineEdit>("Edt_weightValue")->text(), "0");
    for (const char *name : {"BtnClose", "BtnRefresh", "BtnG1", "BtnG4", "BtnTestA", "BtnTestB", "BtnNFC", "BtnRepeat"})
        EXPECT_NE(child<QPushButton>(name), nullptr) << name;
    EXPECT_EQ(child<QPushButton>("BtnG1")->text(), "A光1");
    EXPECT_EQ(child<QPushButton>("BtnClose")->text(), " 退  出 ");
    // The start-up line is already in the memo right after construction.
    EXPECT_TRUE(memo->toPlainText().contains("kavoAutoWeight 开始启动24.06.27.347"));
}

TEST_F(MainWindowTest, VideoPanelsByScreenNumberCarryTheirHintAndDoubleClick)
{
    // Car panels are numbered 1 to 4 and monitor panels 1 to 6; screen numbers outside these
    // ranges give null.
    for (int i = 1; i <= 4; ++i)
        EXPECT_EQ(window->videoPanel(true, i), window->findChild<QWidget *>(QStringLiteral("carPanel%1").arg(i))) << i;
    for (int i = 1; i <= 6; ++i)
        EXPECT_EQ(window->videoPanel(false, i), window->findChild<QWidget *>(QStringLiteral("monitorPanel%1").arg(i)))
            << i;
    for (int screen : {0, -1, 5})
        EXPECT_EQ(window->videoPanel(true, screen), nullptr) << screen;
    EXPECT_EQ(window->videoPanel(false, 7), nullptr);

    QWidget *panel = window->videoPanel(false, 2);
    ASSERT_NE(panel, nullptr);
    // The hint is keyed by native window id and changes only the tooltip of the matching panel.
    window->setPanelHint(panel->winId(), true);
    EXPECT_EQ(panel->toolTip(), "在线");
    EXPECT_EQ(window->videoPanel(false, 1)->toolTip(), "离线");
    window->setPanelHint(panel->winId(), false);
    EXPECT_EQ(panel->toolTip(), "离线");

    QWidget *clicked = nullptr;
    QObject::connect(window.get(), &st::TFrmMain_publicWeight::videoPanelDoubleClicked,
                     [&](QWidget *p) { clicked = p; });
    // A left double click on the panel is expected to emit videoPanelDoubleClicked with that same
    // panel.
    QMouseEvent dbl(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::LeftButton,
                    Qt::NoModifier);
    QApplication::sendEvent(panel, &dbl);
    EXPECT_EQ(clicked, panel);
}

TEST_F(MainWindowTest, ShowsWhatTheStationDecides)
{
    window->show();
    EXPECT_TRUE(child<QPushButton>("BtnG")->isVisible());
    // Setting PW_LoginPwd and reloading hides BtnTestA, BtnG and BtnNFC, keeps BtnG3, and empties
    // Edt_weightValue11.
    station.settings().setValue("PW_LoginPwd", "configured");
    station.ReloadStation();
    EXPECT_FALSE(child<QPushButton>("BtnTestA")->isVisible());
    EXPECT_FALSE(child<QPushButton>("BtnG")->isVisible()) << "hidden after loading the configuration";
    EXPECT_FALSE(child<QPushButton>("BtnNFC")->isVisible());
    EXPECT_TRUE(child<QPushButton>("BtnG3")->isVisible());
    EXPECT_EQ(child<QLineEdit>("Edt_weightValue11")->text(), "") << "emptied by the reload";

    station.messages().ShowMessageLine("最新一行");
    const QString memo = child<QPlainTextEdit>("edt_memo")->toPlainText();
    // Section 0 is the first memo line, where the newest message is expected.
    EXPECT_TRUE(memo.section('\n', 0, 0).endsWith("最新一行")) << "newest line on top";
}

TEST_F(MainWindowTest, ClosesOnlyThroughTheExitButton)
{
    window->show();
    // A close request from the window manager is ignored, and the window stays up.
    QCloseEvent byWindowManager;
    QApplication::sendEvent(window.get(), &byWindowManager);
    EXPECT_FALSE(byWindowManager.isAccepted());
    EXPECT_TRUE(window->isVisible());

    // A refused password keeps the window open; only an accepted one closes it and lets the
    // station allow the close.
    prompter.passwordAnswer = false;
    child<QPushButton>("BtnClose")->click();
    EXPECT_TRUE(window->isVisible());

    prompter.passwordAnswer = true;
    child<QPushButton>("BtnClose")->click();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(station.closeAllowed());
}

TEST(MessageBoxesTest, CaptionsAndNames)
{
    // A true second argument gives the object name ending in 3.
    st::TFrmChoiseMessage ask("未过磅,确定关闭吗？", false);
    st::TFrmChoiseMessage plain("?", true);
    st::TFrmOKMessage ok("文本");
    EXPECT_EQ(ask.objectName(), "FrmChoiseMessage");
    EXPECT_EQ(plain.objectName(), "FrmChoiseMessage3");
    for (QDialog *d : {static_cast<QDialog *>(&ask), static_cast<QDialog *>(&plain), static_cast<QDialog *>(&ok)})
        EXPECT_EQ(d->windowTitle(), "消息提示");
    EXPECT_EQ(ask.findChild<QPlainTextEdit *>("mmo_message")->toPlainText(), "未过磅,确定关闭吗？");
}

} // namespace

namespace {

TEST_F(MainWindowTest, ManualWeightReachesTheDisplaysAndTheStabilityLight)
{
    window->show();
    // With updateWeight set to "1", BtnTestA asks for a manual weight, and the prompter answers
    // 35780.
    station.config().find("updateWeight")->configName = "1";
    prompter.textAnswer = "35780";
    child<QPushButton>("BtnTestA")->click();
    EXPECT_TRUE(prompter.asked.contains("text:设置皮重/重量"));
    auto *light = child<QFrame>("Shape1");
    ASSERT_NE(light, nullptr);
    // 35780 is shown as 35.78 from the first tick on, but the light reports stable only on the
    // third tick, and then turns green.
    for (int tick = 1; tick <= 3; ++tick) {
        station.tick("weightTimer");
        EXPECT_EQ(child<QLineEdit>("Edt_weightValue")->text(), "35.78") << "tick " << tick;
        EXPECT_EQ(light->property("stable").toBool(), tick == 3) << "tick " << tick;
    }
    EXPECT_EQ(light->palette().color(QPalette::Window), QColor(0, 255, 0));
    EXPECT_EQ(child<QLineEdit>("Edt_weightValue3")->text(), "35.78");
    EXPECT_FALSE(child<QLabel>("edt_time")->text().isEmpty());

    // Clearing the lane ends the manual weight.
    station.ReloadStation();
    station.tick("weightTimer");
    EXPECT_EQ(child<QLineEdit>("Edt_weightValue")->text(), "0");
    EXPECT_FALSE(light->property("stable").toBool());
}

} // namespace

namespace {

// Lane B's "图" over lanes on fakes: the local picture window opens only for
// a recognised plate with an image name, and never reads outside the program folder.
class LaneBPictureButtonTest : public LaneFixture {
protected:
    ScriptedPrompter stationPrompter;
    st::Station station{stationPrompter};
    std::unique_ptr<st::TFrmMain_publicWeight> window;

    LaneBPictureButtonTest()
    {
        station.Create();
        window = std::make_unique<st::TFrmMain_publicWeight>(station);
        window->attachLanes(lanes);
    }
    void writePicture(const QString &relative, const QSize &size)
    {
        QDir().mkpath(QFileInfo(home.path(relative)).absolutePath());
        QImage image(size, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        // A failed ASSERT here returns only from this helper; the test then goes on without the
        // picture.
        ASSERT_TRUE(image.save(home.path(relative), "JPEG"));
    }

    // What the click opened: the modal window's title, parent and picture
    // size (null size: an empty picture). No title: nothing opened.
    struct Opened {
        QString title;
        QWidget *parent = nullptr;
        QSize picture;
    };
    Opened clickPictureButton()
    {
        auto *button = window->findChild<QPushButton *>(QStringLiteral("BtnOutputPlate"));
        EXPECT_NE(button, nullptr);
        if (!button)
            return {};
        Opened seen;
        // Runs inside the modal loop when a window opened, after the click otherwise.
        QTimer::singleShot(0, [&seen] {
            // When no local picture window is modal, the cast gives null and seen stays empty,
            // which means nothing opened.
            auto *local = qobject_cast<st::TFrmShowImageLocal *>(QApplication::activeModalWidget());
            if (!local)
                return;
            seen.title = local->windowTitle();
            seen.parent = local->parentWidget();
            const QPixmap shown = local->picture(1)->pixmap();
            // A null pixmap is recorded as a null size, to match the table's "no picture" entries.
            seen.picture = shown.isNull() ? QSize() : shown.size();
            // Escape ends the modal loop, so click() returns.
            QTest::keyClick(local, Qt::Key_Escape);
        });
        button->click();
        // When nothing opened, the timer fires only here, after the click.
        QCoreApplication::processEvents();
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the window closes on Escape";
        return seen;
    }
};

TEST_F(LaneBPictureButtonTest, ShowsTheRecognisedPlatesPictureFromTheProgramFolder)
{
    auto *button = window->findChild<QPushButton *>(QStringLiteral("BtnOutputPlate"));
    ASSERT_NE(button, nullptr);
    EXPECT_EQ(button->text(), "图");
    EXPECT_EQ(button->parentWidget()->objectName(), "PanelB") << "a Lane B control";
    EXPECT_EQ(window->findChild<QPushButton *>(QStringLiteral("BtnInputPlate")), nullptr)
        << "Lane A's \"图\" is another action";

    // B1.jpg, at 64x36, sits under Log/plate; outside.jpg sits at the home root and could be
    // reached only through a ".." step.
    writePicture(QStringLiteral("Log/plate/B1.jpg"), QSize(64, 36));
    writePicture(QStringLiteral("outside.jpg"), QSize(30, 30));
    // A real picture elsewhere on the disk, named absolutely.
    QTemporaryDir elsewhere;
    const QString absolute = elsewhere.filePath(QStringLiteral("abs.jpg"));
    QImage other(QSize(12, 12), QImage::Format_RGB32);
    other.fill(Qt::red);
    ASSERT_TRUE(other.save(absolute, "JPEG"));
    const QByteArray absoluteName = absolute.toUtf8();
    struct Case {
        const char *name;
        const char *plate;
        const char *image;
        bool opens;
        QSize picture; // null: the window shows no picture
    };
    // Traced: backslashed names still open B1.jpg at 64x36. A missing file, a parent step or an
    // absolute name opens the window with no picture. An empty or blank plate, or an empty image
    // name, opens nothing.
    const Case cases[] = {
        {"plate and picture", "闽B00001", "Log/plate/B1.jpg", true, QSize(64, 36)},
        {"backslashes of the camera's name", "闽B00001", "Log\\plate\\B1.jpg", true, QSize(64, 36)},
        {"picture file gone", "闽B00001", "Log/plate/B2.jpg", true, QSize()},
        {"name with a parent step", "闽B00001", "Log/../outside.jpg", true, QSize()},
        {"absolute name", "闽B00001", absoluteName.constData(), true, QSize()},
        {"no recognised plate", "", "Log/plate/B1.jpg", false, QSize()},
        {"blank plate", "  ", "Log/plate/B1.jpg", false, QSize()},
        {"no image name", "闽B00001", "", false, QSize()},
    };
    for (const Case &c : cases) {
        B().model().recognised.plate = QString::fromUtf8(c.plate);
        B().model().recognised.plateImage = QString::fromUtf8(c.image);
        // Lane A's recognised plate never stands in for Lane B's.
        A().model().recognised.plate = QStringLiteral("闽A99999");
        A().model().recognised.plateImage = QStringLiteral("Log/plate/B1.jpg");
        const Opened seen = clickPictureButton();
        EXPECT_EQ(!seen.title.isEmpty(), c.opens) << c.name;
        if (!c.opens)
            continue;
        EXPECT_EQ(seen.title, "显示本地图片") << c.name;
        EXPECT_EQ(seen.parent, window.get()) << c.name << ": centred on the main form";
        EXPECT_EQ(seen.picture, c.picture) << c.name;
    }
}

} // namespace
