/*
 * Exercises three GUI helpers: the key filter installed on a QLineEdit, the remote picture loader
 * with its cache under the home folder's Log directory, and the local printer chooser dialog. The
 * key tests send synthetic press and release events, so the filter sees each character as it would
 * when typed. The picture tests run against a LocalHttpResponder inside a TempHome, and they check
 * both what the label shows and what lands on disk. The dialog tests call toggle, save and cancel
 * directly and read markedRow and chosen.
 */
#include "core/HomePaths.h"
#include "core/LocalHttpResponder.h"
#include "screens/KeyFilterWidget.h"
#include "screens/LocalPrinterDialog.h"
#include "screens/RemotePicture.h"
#include "TempHome.h"

#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>

#include <gtest/gtest.h>

namespace {

// Turns the UTF-8 test literals into QString so the Chinese characters in the tables survive.
QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// ---- Key filter on a line edit ----------------------------------------------

void type(QLineEdit &edit, const QString &text)
{
    // Each character gets its own press/release pair with key code 0, so the filter can judge only
    // the event text.
    for (QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(&edit, &release);
    }
}

// A single press with a real key code, for editing keys whose text may be empty.
void pressKey(QLineEdit &edit, Qt::Key key, const QString &text = {})
{
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(&edit, &press);
}

struct TypingCase {
    int filterType;
    const char *typed;
    const char *expected;
};

class KeyFilterTyping : public ::testing::TestWithParam<TypingCase> {};

TEST_P(KeyFilterTyping, OnlyAcceptedCharactersReachTheField)
{
    QLineEdit edit;
    st::InstallKeyFilter(&edit, GetParam().filterType);
    type(edit, u(GetParam().typed));
    EXPECT_EQ(edit.text(), u(GetParam().expected));
}

// Traced rows: with type 4, "-12.345.6" stops at "-12.34", because the 5 would be a third decimal,
// the second dot is refused and the 6 is still a third decimal. With type 2, the inner minus and
// the dot are dropped. With type 0, the leading dot, underscore and minus and the 京 are dropped,
// while the inner minus and underscore stay.
INSTANTIATE_TEST_SUITE_P(Fields, KeyFilterTyping, ::testing::Values(
    TypingCase{4, "-12.345.6", "-12.34"},
    TypingCase{24, "1'2a.5", "12.5"},
    TypingCase{2, "-1-2.3", "-123"},
    TypingCase{0, "._-A-1_b京", "A-1_b"},
    TypingCase{1, "-京A'12", "京A12"},
    TypingCase{8, "x'y", "xy"}));

TEST(KeyFilterWidget, EditingKeysStillWork)
{
    QLineEdit edit;
    st::InstallKeyFilter(&edit, 4);
    type(edit, "12.34");
    // Backspace carries the "\b" text and must pass the filter, or editing would be blocked.
    pressKey(edit, Qt::Key_Backspace, "\b");
    EXPECT_EQ(edit.text(), "12.3");
    type(edit, "9");
    EXPECT_EQ(edit.text(), "12.39");
    pressKey(edit, Qt::Key_Home);
    type(edit, "-");
    EXPECT_EQ(edit.text(), "-12.39");

    // A selection over the decimals can be typed over.
    edit.setSelection(4, 2);
    type(edit, "5");
    EXPECT_EQ(edit.text(), "-12.5");
}

TEST(KeyFilterWidget, SeveralCharactersInOneEvent)
{
    QLineEdit edit;
    st::InstallKeyFilter(&edit, 3);
    // Four characters arrive in one event, and the expected "1.2" shows that the second decimal is
    // still refused.
    QKeyEvent burst(QEvent::KeyPress, 0, Qt::NoModifier, "1.23");
    QApplication::sendEvent(&edit, &burst);
    EXPECT_EQ(edit.text(), "1.2");
}

// ---- Remote pictures ----------------------------------------------------------

QByteArray pngBytes(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(Qt::green);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // The image is encoded to PNG in memory, so the server serves real picture bytes and the
    // cached file can be compared byte for byte.
    image.save(&buffer, "PNG");
    return bytes;
}

struct CacheCase {
    const char *base;
    const char *path;
    const char *expected; // below the home folder; empty for none
};

class RemotePictureCachePathTable : public ::testing::TestWithParam<CacheCase> {};

TEST_P(RemotePictureCachePathTable, StaysInsideTheLogFolder)
{
    TempHome home;
    const CacheCase &c = GetParam();
    const QString got = st::RemotePictureCachePath(u(c.base), u(c.path));
    // *c.expected looks at the first character, so a row with "" compares against a null QString.
    const QString expected = *c.expected ? home.path(u(c.expected)) : QString();
    EXPECT_EQ(got, expected);
}

// Traced rows: "files/a.jpg" becomes Log/Image/files/a.jpg. In "/../../etc/image.jpg" the escaping
// steps are dropped and the result is Log/etc/image.jpg. Backslashes count as separators. "?" and
// ":" become "_". A path that reduces to nothing gives no cache path.
INSTANTIATE_TEST_SUITE_P(Paths, RemotePictureCachePathTable, ::testing::Values(
    CacheCase{"http://h:8080/", "/upload/image/2025/a.jpg", "Log/upload/image/2025/a.jpg"},
    CacheCase{"http://h:8080", "files/a.jpg", "Log/Image/files/a.jpg"},
    CacheCase{"http://h:8080/app", "/Image/a.jpg", "Log/Image/Image/a.jpg"},
    CacheCase{"http://h/", "/../../etc/image.jpg", "Log/etc/image.jpg"},
    CacheCase{"http://h/", "a/./..\\..\\b.jpg", "Log/Image/a/b.jpg"},
    CacheCase{"http://h/", "/x/a.jpg?size=1:2", "Log/Image/x/a.jpg_size=1_2"},
    CacheCase{"http://h/", "/../", ""}));

class RemotePictureTest : public ::testing::Test {
protected:
    TempHome home;
    LocalHttpResponder server;
    QLabel label;
};

TEST_F(RemotePictureTest, FetchesShowsAndKeepsALocalCopy)
{
    const QByteArray png = pngBytes(40, 30);
    // The target answers with status 200 and the PNG bytes as its body.
    server.set("/upload/pic/1.png", {200, png, {}});
    const QString base = server.url("/");
    ASSERT_TRUE(st::ShowRemotePicture(&label, base, "/upload/pic/1.png"));
    EXPECT_EQ(label.pixmap().size(), QSize(40, 30));

    const QString cached = home.path("Log/Image/upload/pic/1.png");
    QFile f(cached);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << cached.toStdString();
    EXPECT_EQ(f.readAll(), png);

    // Later calls use the local copy only.
    QLabel other;
    // This time the path has no leading slash, yet it resolves to the same cached file; one
    // recorded target means the server saw only the first request.
    ASSERT_TRUE(st::ShowRemotePicture(&other, base, "upload/pic/1.png"));
    EXPECT_EQ(other.pixmap().size(), QSize(40, 30));
    EXPECT_EQ(server.targets().size(), 1);
}

TEST_F(RemotePictureTest, NothingShownNothingKept)
{
    // A 200 reply whose body is not an image is refused and leaves no file. A target the responder
    // does not know is refused too, and the label stays empty.
    server.set("/upload/notes.txt", {200, "not a picture", {}});
    EXPECT_FALSE(st::ShowRemotePicture(&label, server.url("/"), "/upload/notes.txt"));
    EXPECT_FALSE(QFile::exists(home.path("Log/Image/upload/notes.txt")));
    EXPECT_FALSE(st::ShowRemotePicture(&label, server.url("/"), "/upload/absent.png"));
    EXPECT_TRUE(label.pixmap().isNull());
}

TEST_F(RemotePictureTest, RefusesMissingArguments)
{
    EXPECT_FALSE(st::ShowRemotePicture(nullptr, server.url("/"), "/a.png"));
    // A " null " base and a "null" path count as missing, the same as an empty path or a null
    // label, and none of these reaches the server.
    EXPECT_FALSE(st::ShowRemotePicture(&label, " null ", "/a.png"));
    EXPECT_FALSE(st::ShowRemotePicture(&label, server.url("/"), ""));
    EXPECT_FALSE(st::ShowRemotePicture(&label, server.url("/"), "null"));
    EXPECT_TRUE(server.targets().isEmpty());
}

TEST_F(RemotePictureTest, CopiesTheShownPictureToTheClipboard)
{
    // Both a null label and a label with no pixmap return false.
    EXPECT_FALSE(st::CopyPictureToClipboard(nullptr));
    EXPECT_FALSE(st::CopyPictureToClipboard(&label));

    server.set("/p.png", {200, pngBytes(24, 12), {}});
    // url("") together with "p.png" has a slash on neither side of the join.
    ASSERT_TRUE(st::ShowRemotePicture(&label, server.url(""), "p.png"));
    ASSERT_TRUE(st::CopyPictureToClipboard(&label));
    EXPECT_EQ(QApplication::clipboard()->pixmap().size(), QSize(24, 12));
}

} // namespace

TEST(LocalPrinterDialogTest, OneMarkedPrinterAtMostAndItIsTheChoiceOnSave)
{
    // The current printer "Ticket58" starts out marked in row 0, and the Note column is hidden.
    st::TFrmLocalPrinter dialog({QStringLiteral("Ticket58"), QStringLiteral("Office-A4")}, QStringLiteral("Ticket58"));
    EXPECT_EQ(dialog.windowTitle(), "选择本地打印机");
    EXPECT_EQ(dialog.markedRow(), 0) << "the current printer is marked";
    EXPECT_TRUE(dialog.grid()->isColumnHidden(st::TFrmLocalPrinter::Note));
    dialog.toggle(1);
    EXPECT_EQ(dialog.markedRow(), 1) << "marking a row clears the others";
    // chosen changes only on save, not on toggle.
    EXPECT_EQ(dialog.chosen(), "Ticket58") << "nothing is chosen before the save";
    EXPECT_TRUE(dialog.save());
    EXPECT_EQ(dialog.chosen(), "Office-A4");
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
}

TEST(LocalPrinterDialogTest, UnmarkingKeepsThePreviousChoice)
{
    st::TFrmLocalPrinter dialog({QStringLiteral("Ticket58")}, QStringLiteral("Ticket58"));
    // Toggling the only marked row clears it, and saving with nothing marked keeps the previous
    // choice.
    dialog.toggle(0);
    EXPECT_EQ(dialog.markedRow(), -1);
    EXPECT_TRUE(dialog.save());
    EXPECT_EQ(dialog.chosen(), "Ticket58");
}

TEST(LocalPrinterDialogTest, CancelAfterAChangeAsksFirst)
{
    QStringList asked;
    bool answer = false;
    // The fourth argument is the question hook. The first cancel after a change asks, and it stays
    // open while the answer is false.
    st::TFrmLocalPrinter dialog({QStringLiteral("A"), QStringLiteral("B")}, QString(), nullptr,
                                [&](const QString &q) {
                                    asked << q;
                                    return answer;
                                });
    EXPECT_TRUE(dialog.findChild<QLabel *>(QStringLiteral("StatusBar1"))->text().isEmpty());
    dialog.toggle(0);
    EXPECT_FALSE(dialog.cancel()) << "the operator stays to save";
    EXPECT_EQ(asked, QStringList{QStringLiteral("有改动且未保存，是否退出？")});
    answer = true;
    EXPECT_TRUE(dialog.cancel());
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_TRUE(dialog.chosen().isEmpty());
}

TEST(LocalPrinterDialogTest, APrinterThatIsGoneIsExplained)
{
    // A current name that is not in the list marks no row and puts the explanation in the status
    // label.
    st::TFrmLocalPrinter dialog({QStringLiteral("A")}, QStringLiteral("Removed"));
    EXPECT_EQ(dialog.markedRow(), -1);
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("StatusBar1"))->text(),
              "已选择的打印机不存在，重新选择必须点击保存");
}
