// Picture windows: the split and width rules as tables, then the windows
// shown over a local picture server as the operator uses them.
#include "screens/PictureWindows.h"

#include "core/LocalHttpResponder.h"
#include "screens/RemotePicture.h"
#include "TempHome.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTest>
#include <QTimer>

#include <array>
#include <functional>
#include <gtest/gtest.h>

namespace {

// Reads the literal as UTF-8, so the Chinese captions and titles below compare as the same text
// the windows show.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Looks a widget up by object name. A missing one records a non-fatal failure naming it and
// returns null, so callers that need the widget add their own ASSERT.
template <typename W>
W *child(const QWidget &w, const QString &name)
{
    auto *c = w.findChild<W *>(name);
    EXPECT_NE(c, nullptr) << name.toStdString();
    return c;
}

// Waits for the modal window that the next call opens. The timer is queued before that call, so it
// fires inside the modal's own event loop. The first try is immediate, and later ones are 10 ms
// apart. After 200 retries, about two seconds, it stops without running `inside`.
void onNextModal(std::function<void(QWidget *)> inside, int attempts = 200)
{
    QTimer::singleShot(attempts == 200 ? 0 : 10, [inside, attempts] {
        QWidget *modal = QApplication::activeModalWidget();
        if (!modal) {
            if (attempts > 0)
                onNextModal(inside, attempts - 1);
            return;
        }
        inside(modal);
        // Closing a window that `inside` left open lets the blocked call return, so the test goes
        // on instead of waiting.
        if (modal->isVisible())
            modal->close();
    });
}

// Builds a solid blue image in memory, encoded in the given format. Only the size tells pictures
// apart: the fixture serves /pic/n.png at 40+n by 30, so a slot showing 45x30 holds picture 5.
QByteArray pictureBytes(int width, int height, const char *format = "PNG")
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::blue);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, format);
    return bytes;
}

// ---- Rules ---------------------------------------------------------------------

struct SplitCase {
    int width;
    // Whether the second and third panels of the row have a picture; the first panel is always
    // counted.
    bool second;
    bool third;
    st::RowSplit expected;
};

class RowSplitTable : public ::testing::TestWithParam<SplitCase> {};

// Checks each panel width and also that the three widths add up to the row width, so no pixel is
// lost to rounding.
TEST_P(RowSplitTable, PanelWidths)
{
    const SplitCase &c = GetParam();
    const st::RowSplit got = st::SplitPictureRow(c.width, c.second, c.third);
    EXPECT_EQ(got.first, c.expected.first);
    EXPECT_EQ(got.second, c.expected.second);
    EXPECT_EQ(got.third, c.expected.third);
    EXPECT_EQ(got.first + got.second + got.third, c.width) << "the row is always filled";
}

// A lone first panel takes the whole row. With one partner, 1401 splits as 700 and 701, and the
// odd pixel goes to the later panel. With all three, 1400 / 3 = 466 rem 2, so the third panel gets
// 466 + 2 = 468. A zero-wide row gives three zeros.
INSTANTIATE_TEST_SUITE_P(Table, RowSplitTable, ::testing::Values(
    SplitCase{1400, false, false, {1400, 0, 0}},
    SplitCase{1401, false, true, {700, 0, 701}},
    SplitCase{1401, true, false, {700, 701, 0}},
    SplitCase{1400, true, true, {466, 466, 468}},
    SplitCase{0, true, true, {0, 0, 0}}));

struct WidthCase {
    int mainForm;
    int threshold;
    int design;
    int expected;
};

class WindowWidthTable : public ::testing::TestWithParam<WidthCase> {};

TEST_P(WindowWidthTable, FromTheMainFormWidth)
{
    const WidthCase &c = GetParam();
    EXPECT_EQ(st::PictureWindowWidth(c.mainForm, c.threshold, c.design), c.expected);
}

// Above the threshold the design width is taken (1441 and 1920 give 1392). At or below it the
// window is 1400 wide. The two narrow forms, 1024 and 800, both give 1024.
INSTANTIATE_TEST_SUITE_P(Table, WindowWidthTable, ::testing::Values(
    WidthCase{1366, 1440, 1392, 1400}, WidthCase{1440, 1440, 1392, 1400}, WidthCase{1441, 1440, 1392, 1392},
    WidthCase{1024, 1440, 1392, 1024}, WidthCase{800, 1440, 1392, 1024}, WidthCase{1920, 1440, 1392, 1392},
    WidthCase{1400, 1400, 1392, 1400}, WidthCase{1401, 1400, 1392, 1392}));

struct AddressCase {
    const char *list;
    std::array<const char *, 3> expected;
};

class PictureAddressTable : public ::testing::TestWithParam<AddressCase> {};

TEST_P(PictureAddressTable, ThreeElementsAtMost)
{
    const QStringList got = st::SplitPictureAddresses(u(GetParam().list));
    ASSERT_EQ(got.size(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(got.at(i), u(GetParam().expected[i])) << i;
}

// The list is split on commas and each part trimmed. The result is padded to three with empty
// strings, and anything past the third is dropped. Empty parts keep their place, so ",,/c.jpg"
// puts /c.jpg third.
INSTANTIATE_TEST_SUITE_P(Table, PictureAddressTable, ::testing::Values(
    AddressCase{"", {"", "", ""}},
    AddressCase{"/a.jpg", {"/a.jpg", "", ""}},
    AddressCase{" /a.jpg , /b.jpg ,/c.jpg", {"/a.jpg", "/b.jpg", "/c.jpg"}},
    AddressCase{"/a.jpg,/b.jpg,/c.jpg,/d.jpg", {"/a.jpg", "/b.jpg", "/c.jpg"}},
    AddressCase{",,/c.jpg", {"", "", "/c.jpg"}}));

TEST(PictureRules, SlotsFromTheEntryAndExitLists)
{
    // The entry list fills slots 1-3 and the exit list slots 4-6, each cut or padded to three.
    // "/4,,/6,/7" gives "/4", "", "/6", and /7 is dropped.
    EXPECT_EQ(st::PictureSlotsFromLists("/1,/2", "/4,,/6,/7"), QStringList({"/1", "/2", "", "/4", "", "/6"}));
}

TEST(PictureRules, BaseAddressInsideAndOutsideThePrivateNetwork)
{
    // configName holds the inside address and configValueMax the outside one. Both are trimmed
    // before use.
    st::TPWBaseConfig image;
    image.configName = " http://10.0.0.5:9000/ ";
    image.configValueMax = " https://pics.example.com/ ";
    EXPECT_EQ(st::PictureBaseAddress(image, "http://192.168.1.2:26350/"), "http://10.0.0.5:9000/");
    EXPECT_EQ(st::PictureBaseAddress(image, "https://office.example.com/"), "https://pics.example.com/");
    // With a blank outside address, even a public platform address falls back to the inside one.
    image.configValueMax = "  ";
    EXPECT_EQ(st::PictureBaseAddress(image, "https://office.example.com/"), "http://10.0.0.5:9000/");
}

// Remote parts that name a root, a drive or a parent folder stay under Log/.
TEST(PictureRules, CachedPicturesStayUnderTheLogFolder)
{
    TempHome home;
    // Each path tries to leave the cache by a drive letter, an absolute root, a network share,
    // parent steps or a device prefix.
    const char *paths[] = {"C:\\Windows\\system32\\image.jpg", "/etc/passwd", "//server/share/x.jpg",
                           "../../../../tmp/image.png", "D:/a/../../b.jpg", "\\\\?\\C:\\x.jpg"};
    // The trailing slash keeps a sibling folder such as "LogX" from passing the prefix check.
    const QString log = QDir(home.path("Log")).absolutePath() + '/';
    for (const char *p : paths) {
        const QString cached = st::RemotePictureCachePath("http://h/", u(p));
        ASSERT_FALSE(cached.isEmpty()) << p;
        const QString clean = QDir::cleanPath(cached);
        EXPECT_TRUE(clean.startsWith(log)) << p << " -> " << cached.toStdString();
        // cleanPath leaves the path unchanged only if it has no "." or ".." parts and no doubled
        // separators.
        EXPECT_EQ(clean, cached) << "no '..' or '.' survives: " << p;
        EXPECT_FALSE(cached.mid(log.size()).contains(':')) << "no drive letter: " << p;
    }
}

TEST(PictureRules, LocalPictureNamesStayInTheProgramFolder)
{
    TempHome home;
    EXPECT_EQ(st::ProgramFolderPicture(" Log/plate/A1.jpg "), home.path("Log/plate/A1.jpg"));
    EXPECT_EQ(st::ProgramFolderPicture("Log\\plate\\A1.jpg"), home.path("Log/plate/A1.jpg"));
    // Empty or blank names, parent steps, absolute roots, drive letters, network shares and
    // doubled slashes all give an empty string instead of a path.
    for (const char *bad : {"", "  ", "../x.jpg", "Log/../../x.jpg", "/etc/passwd", "C:\\x.jpg", "\\\\srv\\x.jpg", "a//b.jpg"})
        EXPECT_EQ(st::ProgramFolderPicture(bad), QString()) << bad;
}

// ---- Windows over a picture server --------------------------------------------------

class PictureWindowsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Six pictures, 41 to 46 wide by 30, so each slot's pixmap size shows which address it was
        // given.
        for (int n = 1; n <= 6; ++n)
            server.set(QStringLiteral("/pic/%1.png").arg(n).toLatin1(), {200, pictureBytes(40 + n, 30), {}});
        // configValueMax stays empty, so the base address is the local server whatever the
        // platform address is.
        source.imageItem.configName = server.url("/");
        source.platformUrl = "http://127.0.0.1:26350/";
        // A 1366-wide main form is at or below the threshold, which the width rule turns into a
        // 1400-wide window.
        mainForm.resize(1366, 768);
    }
    st::TFrmShowImageUrl3 *open(const QStringList &paths)
    {
        auto *w = new st::TFrmShowImageUrl3(source, &mainForm);
        // The window is parented to the main form and deletes itself on close, so each test ends
        // with close() instead of delete.
        w->setAttribute(Qt::WA_DeleteOnClose);
        w->setPaths(paths);
        w->show();
        return w;
    }
    QWidget *panel(QWidget *w, const char *name) { return child<QWidget>(*w, name); }

    TempHome home;
    LocalHttpResponder server;
    st::PictureSource source;
    QWidget mainForm;
};

TEST_F(PictureWindowsTest, OnlyTheFirstEntryPictureFillsTheUpperRow)
{
    // Entry slots 2 and 3 are empty, so slot 1 fills the upper row. Exit slots 4 and 5 split 1400
    // as 700 and 700.
    auto *w = open({"/pic/1.png", "", "", "/pic/4.png", "/pic/5.png", ""});
    EXPECT_EQ(w->windowTitle(), u("显示图片Url"));
    EXPECT_EQ(w->width(), 1400) << "main form 1366 wide";
    QWidget *arrive = panel(w, "arrivePanel");
    EXPECT_EQ(panel(w, "RzPanel_arrive1")->width(), arrive->width());
    EXPECT_FALSE(panel(w, "RzPanel_arrive2")->isVisible());
    EXPECT_FALSE(panel(w, "RzPanel_arrive3")->isVisible());
    EXPECT_EQ(w->picture(1)->pixmap().size(), QSize(41, 30));

    // Exit: 4 takes half, 5 the rest, 6 is hidden.
    EXPECT_EQ(panel(w, "RzPanel_leave4")->width(), 700);
    EXPECT_EQ(panel(w, "RzPanel_leave5")->width(), 700);
    // The second exit panel starts where the first ends.
    EXPECT_EQ(panel(w, "RzPanel_leave5")->x(), 700);
    EXPECT_FALSE(panel(w, "RzPanel_leave6")->isVisible());
    EXPECT_EQ(w->picture(5)->pixmap().size(), QSize(45, 30));
    // Fetched once, then kept under Log.
    EXPECT_TRUE(QFile::exists(home.path("Log/Image/pic/4.png")));
    w->close();
}

TEST_F(PictureWindowsTest, FirstAndThirdShareTheRowAndAMissingPictureStaysBlank)
{
    // /pic/missing.png is never registered on the server. Its path is still non-empty, so slot 3
    // keeps its half of the row.
    auto *w = open({"/pic/1.png", "", "/pic/missing.png", "/pic/4.png", "/pic/5.png", "/pic/6.png"});
    EXPECT_EQ(panel(w, "RzPanel_arrive1")->width(), 700);
    EXPECT_FALSE(panel(w, "RzPanel_arrive2")->isVisible());
    EXPECT_TRUE(panel(w, "RzPanel_arrive3")->isVisible());
    EXPECT_EQ(panel(w, "RzPanel_arrive3")->width(), 700);
    EXPECT_TRUE(w->picture(3)->pixmap().isNull()) << "a picture that cannot be fetched leaves its slot blank";
    EXPECT_FALSE(w->picture(6)->pixmap().isNull());

    // The lower part keeps half the height; three exit pictures share its width.
    w->resize(1200, 800);
    QWidget *leave = panel(w, "leavePanel");
    EXPECT_EQ(leave->height(), 400);
    EXPECT_EQ(panel(w, "RzPanel_leave4")->width(), 400);
    EXPECT_EQ(panel(w, "RzPanel_leave5")->width(), 400);
    EXPECT_EQ(panel(w, "RzPanel_leave6")->width(), 400);
    EXPECT_EQ(panel(w, "RzPanel_arrive1")->width(), 600);
    w->close();
}

TEST_F(PictureWindowsTest, NarrowMainFormGivesANarrowWindow)
{
    mainForm.resize(1024, 700);
    auto *w = open({"/pic/1.png", "/pic/2.png", "/pic/3.png", "", "", ""});
    EXPECT_EQ(w->width(), 1024);
    // The 1024-wide window splits into 1024 / 3 = 341 rem 1, so the third panel is 342.
    EXPECT_EQ(panel(w, "RzPanel_arrive1")->width(), 341);
    EXPECT_EQ(panel(w, "RzPanel_arrive3")->width(), 1024 - 2 * 341);
    w->close();
    mainForm.resize(1920, 1080);
    auto *wide = open({"/pic/1.png", "", "", "", "", ""});
    // A main form above the threshold gives the design width of 1392.
    EXPECT_EQ(wide->width(), 1392);
    wide->close();
}

TEST_F(PictureWindowsTest, ClicksEnlargeTheRightPicture)
{
    auto *w = open({"", "/pic/2.png", "", "", "/pic/5.png", ""});
    struct Seen {
        QString name, title, path;
        bool hasPicture = false;
    } seen;
    // Records what the large window shows, then presses Esc in it so the modal call returns.
    auto capture = [&seen](QWidget *m) {
        auto *large = qobject_cast<st::TFrmShowImageUrlMax *>(m);
        ASSERT_NE(large, nullptr);
        seen = {large->objectName(), large->windowTitle(), large->path(), !large->picture(1)->pixmap().isNull()};
        QTest::keyClick(large, Qt::Key_Escape);
    };

    // An empty picture 1 still opens the large window, without a picture.
    onNextModal(capture);
    QTest::mouseDClick(w->picture(1), Qt::LeftButton);
    EXPECT_EQ(seen.name, "FrmShowImageUrlMax");
    EXPECT_EQ(seen.title, u("显示图片"));
    EXPECT_EQ(seen.path, QString());
    EXPECT_FALSE(seen.hasPicture);

    seen = {};
    onNextModal(capture);
    // On slot 5 a single click is enough to enlarge.
    QTest::mouseClick(w->picture(5), Qt::LeftButton);
    EXPECT_EQ(seen.path, "/pic/5.png");
    EXPECT_TRUE(seen.hasPicture);

    // A single click on picture 1 and a right click elsewhere open nothing.
    seen = {};
    QTest::mouseClick(w->picture(1), Qt::LeftButton);
    QTest::mouseClick(w->picture(2), Qt::RightButton);
    // Lets any queued event run before checking that no window was recorded.
    QApplication::processEvents();
    EXPECT_EQ(seen.name, QString());
    // The right click may have opened a picture menu; it is closed so it does not outlive the
    // test.
    for (QMenu *m : w->findChildren<QMenu *>())
        m->close();
    w->close();
}

TEST_F(PictureWindowsTest, CopyingPutsThePictureOnTheClipboard)
{
    auto *w = open({"/pic/1.png", "/pic/2.png", "", "", "", ""});
    QLabel *status = child<QLabel>(*w, "StatusBar1_copy");
    EXPECT_EQ(child<QLabel>(*w, "StatusBar1_hint")->text(), u("右键复制单张图片"));

    // The right mouse button offers the menu with its one entry.
    QMenu *menu = child<QMenu>(*w, "PopupMenu2");
    ASSERT_NE(menu, nullptr);
    // Emits the signal directly, as a right click on the picture would.
    w->picture(2)->customContextMenuRequested(QPoint(5, 5));
    EXPECT_TRUE(menu->isVisible());
    ASSERT_EQ(menu->actions().size(), 1);
    EXPECT_EQ(menu->actions().first()->text(), u("复制图片"));
    menu->actions().first()->trigger();
    menu->close();
    EXPECT_EQ(status->text(), u("复制图片2到剪切板！"));
    // 42x30 shows that picture 2, not picture 1, reached the clipboard.
    EXPECT_EQ(QApplication::clipboard()->pixmap().size(), QSize(42, 30));

    // An empty picture copies nothing and leaves the text.
    QApplication::clipboard()->clear();
    child<QMenu>(*w, "PopupMenu6")->actions().first()->trigger();
    EXPECT_EQ(status->text(), u("复制图片2到剪切板！"));
    EXPECT_TRUE(QApplication::clipboard()->pixmap().isNull());
    w->close();
}

TEST_F(PictureWindowsTest, LargeWindowAlone)
{
    st::TFrmShowImageUrlMax large(source, &mainForm);
    large.setPath("/pic/3.png");
    large.show();
    // The large window follows the same width rule as the small one, so the 1366-wide main form
    // gives 1400.
    EXPECT_EQ(large.width(), 1400);
    EXPECT_EQ(large.picture(1)->pixmap().size(), QSize(43, 30));
    large.copyPicture(1);
    EXPECT_EQ(child<QLabel>(large, "StatusBar1_copy")->text(), u("复制图片1到剪切板！"));
    QTest::keyClick(&large, Qt::Key_Escape);
    EXPECT_FALSE(large.isVisible());
}

TEST_F(PictureWindowsTest, LocalPictureByItsKind)
{
    struct Case {
        const char *name;
        QByteArray bytes;
        // An invalid QSize marks a case where the file must show no picture.
        QSize expected; // empty: no picture
    };
    // The PNG stored under a .jpg name still loads, so the picture is read by its content. Bytes
    // that decode as no format, and a file never written, give none.
    const Case cases[] = {
        {"plate.jpg", pictureBytes(20, 10, "JPEG"), QSize(20, 10)},
        {"plate_png_named.jpg", pictureBytes(21, 10, "PNG"), QSize(21, 10)},
        {"plate.bmp", pictureBytes(22, 10, "BMP"), QSize(22, 10)},
        {"garbage.jpg", QByteArray("\xFF\xD8 not really a jpeg"), QSize()},
        {"text.png", QByteArray("hello world"), QSize()},
        {"missing.jpg", QByteArray(), QSize()},
    };
    for (const Case &c : cases) {
        const QString file = home.path(u(c.name));
        // An empty byte array means the file is left missing.
        if (!c.bytes.isEmpty()) {
            QFile f(file);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.bytes);
        }
        // A fresh window per case, so no picture carries over from the case before.
        st::TFrmShowImageLocal local(&mainForm);
        local.setFileName(file);
        local.show();
        EXPECT_EQ(local.windowTitle(), u("显示本地图片"));
        if (c.expected.isValid())
            EXPECT_EQ(local.picture(1)->pixmap().size(), c.expected) << c.name;
        else
            EXPECT_TRUE(local.picture(1)->pixmap().isNull()) << c.name;
        local.copyPicture(1);
        // The copy notice appears only when there was a picture to copy; otherwise the status
        // stays empty.
        EXPECT_EQ(child<QLabel>(local, "StatusBar1_copy")->text(),
                  c.expected.isValid() ? u("复制图片1到剪切板！") : QString())
            << c.name;
        local.close();
    }
}

} // namespace
