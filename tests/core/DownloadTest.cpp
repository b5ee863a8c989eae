/*
 * Exercises the download helpers against a LocalHttpResponder on loopback. Its set() maps a
 * request target to a status, a body and extra header lines, and its targets() lists what was
 * requested. Each test installs a manual clock so the image log file, named from the clock's time,
 * can be found and read afterwards. The tests cover address encoding, fetching into memory,
 * redirects, writing into new folders, and what remains on disk and in the log after a failure.
 */
#include "core/Clock.h"
#include "core/Download.h"
#include "core/Log.h"
#include "LocalHttpResponder.h"
#include "TempHome.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

namespace {

QString u(const char *utf8) { return QString::fromUtf8(utf8); }

// Gives an empty array when the file cannot be opened, so a missing file compares unequal to any
// expected content.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A loopback port with nobody listening.
quint16 closedPort()
{
    // Binding port 0 and closing again yields a loopback port that just had no listener, used to
    // provoke a connection failure.
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

TEST(EncodeRequestUrl, EncodesWhatNoUrlMayCarryOnly)
{
    // Spaces and non-ASCII characters in the path become UTF-8 escapes, while the existing %20 in
    // the query, the query separators and the fragment pass unchanged.
    EXPECT_EQ(st::EncodeRequestUrl(u("http://h:8/a b/京.jpg?x=1&y=a%20b#f")).toStdString(),
              "http://h:8/a%20b/%E4%BA%AC.jpg?x=1&y=a%20b#f");
    // Braces, pipe, quote and angle brackets are escaped, and a % not followed by two hex digits
    // (%zz, the cut-off %4) becomes %25.
    EXPECT_EQ(st::EncodeRequestUrl(u("http://h/{x}|\"<>%zz%4")).toStdString(),
              "http://h/%7Bx%7D%7C%22%3C%3E%25zz%254");
}

class DownloadTest : public ::testing::Test {
protected:
    // The log file name is derived from this clock; TearDown removes it so no later test reads a
    // destroyed object.
    void SetUp() override { st::setClock(&clock); }
    void TearDown() override { st::setClock(nullptr); }

    QString imageLog() const
    {
        return QString::fromUtf8(
            readAll(st::Log::streamFilePath(home.paths(), "kavoToolUnit_Image", clock.now())));
    }

    TempHome home;
    st::ManualClock clock;
    LocalHttpResponder server;
    // Contains zero bytes, so the length is passed explicitly; without it the array would end at
    // the first zero byte.
    const QByteArray picture = QByteArray("\xFF\xD8\xFF\xE0\0binary\0body", 17);
};

TEST_F(DownloadTest, FetchesIntoMemory)
{
    server.set("/pic/a.jpg", {200, picture, {}});
    // The preset text checks that success replaces the buffer rather than adding to it.
    QByteArray out = "stale";
    ASSERT_TRUE(st::FetchToMemory(server.url("/pic/a.jpg"), out));
    EXPECT_EQ(out, picture);
}

TEST_F(DownloadTest, FetchEncodesTheAddress)
{
    server.set("/pic/a%20b/%E4%BA%AC.jpg", {200, picture, {}});
    QByteArray out;
    EXPECT_TRUE(st::FetchToMemory(server.url(u("/pic/a b/京.jpg")), out));
    EXPECT_EQ(out, picture);
    EXPECT_EQ(server.targets(), QList<QByteArray>{"/pic/a%20b/%E4%BA%AC.jpg"});
}

TEST_F(DownloadTest, FetchFailures)
{
    QByteArray out = "stale";
    // Empty and " null " addresses are refused before any request, as the empty target list shows.
    EXPECT_FALSE(st::FetchToMemory("", out));
    EXPECT_FALSE(st::FetchToMemory(" null ", out));
    EXPECT_TRUE(server.targets().isEmpty());
    EXPECT_FALSE(st::FetchToMemory(server.url("/missing.jpg"), out)); // 404
    EXPECT_FALSE(st::FetchToMemory(QStringLiteral("http://127.0.0.1:%1/a.jpg").arg(closedPort()), out));
    // After the failures the buffer is empty rather than holding the stale text.
    EXPECT_TRUE(out.isEmpty());
}

TEST_F(DownloadTest, RedirectsStayOnHttp)
{
    server.set("/moved", {302, {}, "Location: /pic/a.jpg\r\n"});
    server.set("/pic/a.jpg", {200, picture, {}});
    server.set("/sneaky", {302, {}, "Location: file:///etc/hostname\r\n"});
    QByteArray out;
    EXPECT_TRUE(st::FetchToMemory(server.url("/moved"), out));
    EXPECT_EQ(out, picture);
    // A redirect to a file: address is not followed, so the fetch fails.
    EXPECT_FALSE(st::FetchToMemory(server.url("/sneaky"), out));
}

TEST_F(DownloadTest, DownloadsIntoANewFolder)
{
    server.set("/light/1.jpg", {200, picture, {}});
    const QString target = home.path("Log/Image/light/1.jpg");
    // The light folder does not exist yet; the download creates the missing folders.
    ASSERT_TRUE(st::DownloadToFile(server.url("/light/1.jpg"), target, false));
    EXPECT_EQ(readAll(target), picture);
    EXPECT_EQ(QDir(home.path("Log/Image/light")).entryList(QDir::Files), QStringList{"1.jpg"});
}

TEST_F(DownloadTest, EncodeFlagEncodesTheAddress)
{
    server.set("/a%20b/%E4%BA%AC.jpg", {200, picture, {}});
    const QString target = home.path("out.jpg");
    ASSERT_TRUE(st::DownloadToFile(server.url(u("/a b/京.jpg")), target, true));
    EXPECT_EQ(readAll(target), picture);
}

TEST_F(DownloadTest, FailedDownloadLeavesNoFileAndIsLogged)
{
    const QString target = home.path("dl/missing.jpg");
    EXPECT_FALSE(st::DownloadToFile(server.url("/missing.jpg"), target, false));
    EXPECT_FALSE(QFile::exists(target));
    // Hidden files are listed too, so no partial or temporary file may remain after the failure.
    EXPECT_TRUE(QDir(home.path("dl")).entryList(QDir::Files | QDir::Hidden).isEmpty());

    const QString closed = QStringLiteral("http://127.0.0.1:%1/x.jpg").arg(closedPort());
    EXPECT_FALSE(st::DownloadToFile(closed, target, false));
    EXPECT_FALSE(QFile::exists(target));

    const QString log = imageLog();
    EXPECT_TRUE(log.contains(u("下载文件错误！") + server.url("/missing.jpg"))) << log.toStdString();
    EXPECT_TRUE(log.contains(u("下载文件错误！") + closed)) << log.toStdString();
}

TEST_F(DownloadTest, AnOlderCopySurvivesAFailedDownload)
{
    const QString target = home.path("keep.jpg");
    QFile f(target);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("old");
    f.close();
    // With a copy already there, the 404 still reports true and the old content stays untouched.
    EXPECT_TRUE(st::DownloadToFile(server.url("/missing.jpg"), target, false));
    EXPECT_EQ(readAll(target), "old");
}

TEST_F(DownloadTest, RefusesEmptyArguments)
{
    EXPECT_FALSE(st::DownloadToFile("  ", home.path("a.jpg"), false));
    EXPECT_FALSE(st::DownloadToFile(server.url("/a.jpg"), " ", false));
    // A blank URL or a blank target returns false before anything is requested.
    EXPECT_TRUE(server.targets().isEmpty());
}

} // namespace
