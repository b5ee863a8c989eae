// The serial test window against a pseudo-terminal standing in for an
// indicator: outcome lines, parsed weights in the memo, test text sent out.
#include "screens/SerialTestWindow.h"
#include "TempHome.h"

#include "devices/serial/KavoSerialPort.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A pseudo-terminal pair; the slave is held open raw so early bytes stay intact.
struct Pty {
    // File descriptors stay -1 when not opened. The path stays empty if any setup step fails,
    // which the test asserts on.
    int master = -1, slave = -1;
    QString path;
    Pty()
    {
        // The master is non-blocking, so read() returns at once when nothing is waiting instead of
        // stalling the polling loop.
        master = ::posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
        char name[128] = {};
        if (master < 0 || ::grantpt(master) || ::unlockpt(master) || ::ptsname_r(master, name, sizeof name))
            return;
        path = QString::fromLocal8Bit(name);
        slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK);
        // cfmakeraw turns off echo and line processing such as CR/LF translation, so the bytes
        // written on the master reach the reader unchanged.
        termios raw{};
        if (slave >= 0 && ::tcgetattr(slave, &raw) == 0) {
            ::cfmakeraw(&raw);
            ::tcsetattr(slave, TCSANOW, &raw);
        }
    }
    ~Pty()
    {
        if (slave >= 0)
            ::close(slave);
        if (master >= 0)
            ::close(master);
    }
    // True only when the whole buffer goes out in one write call.
    bool write(const QByteArray &b) { return ::write(master, b.constData(), size_t(b.size())) == b.size(); }
    QByteArray read()
    {
        char buf[256];
        // With a non-blocking master, no pending data gives a negative n, which maps to an empty
        // array like an error does.
        const ssize_t n = ::read(master, buf, sizeof buf);
        return n > 0 ? QByteArray(buf, n) : QByteArray();
    }
};

// Pumps events in 20 ms slices with 2 ms sleeps until done() holds or ms runs out. done() is
// called once more at the end, so a predicate with side effects, like the accumulating read below,
// runs an extra time.
bool WaitFor(const std::function<bool()> &done, int ms = 3000)
{
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(2);
    }
    return done();
}

// Sets STATION_SERIAL_MAP for its own lifetime, in the form "N=path", and unsets it on destruction
// without restoring any earlier value.
struct MapScope {
    explicit MapScope(const QString &map) { qputenv("STATION_SERIAL_MAP", map.toLocal8Bit()); }
    ~MapScope() { qunsetenv("STATION_SERIAL_MAP"); }
};

TEST(SerialTestWindow, WidgetsCarryTheirNames)
{
    st::TFrmMSCommTest w;
    EXPECT_EQ(w.windowTitle(), QStringLiteral("串口调试"));
    auto *ports = w.findChild<QComboBox *>(QStringLiteral("cbbPort"));
    ASSERT_NE(ports, nullptr);
    // COM1 to COM19 with no placeholder, unlike the settings dialog, so port number is index plus
    // one.
    EXPECT_EQ(ports->count(), 19);
    EXPECT_EQ(ports->itemText(0), "COM1");
    EXPECT_EQ(w.findChild<QLineEdit *>(QStringLiteral("edtSettings"))->text(), "9600,n,8,1");
    ASSERT_NE(w.findChild<QPlainTextEdit *>(QStringLiteral("Memo1")), nullptr);
    for (const char *name : {"btnJinZhong", "btnSigned6", "btnReversed6", "btnCrLf", "btnClose", "btnVersion", "btnSend"})
        EXPECT_NE(w.findChild<QPushButton *>(QLatin1String(name)), nullptr) << name;
}

TEST(SerialTestWindow, IndicatorWeightsAndTestText)
{
    TempHome home;
    Pty pty;
    ASSERT_FALSE(pty.path.isEmpty());
    // Maps port 2 to the pseudo-terminal slave, so opening COM2 opens the pty.
    MapScope map(QStringLiteral("2=") + pty.path);
    st::TFrmMSCommTest w;
    // Index 1 is COM2, hence portNumber() 2.
    w.findChild<QComboBox *>(QStringLiteral("cbbPort"))->setCurrentIndex(1);
    EXPECT_EQ(w.portNumber(), 2);

    w.findChild<QPushButton *>(QStringLiteral("btnJinZhong"))->click();
    EXPECT_TRUE(w.port().IsPortOpen());
    EXPECT_TRUE(w.memoText().contains(QStringLiteral("连接2成功！")));

    // Written on the master, the frame arrives through the port the window opened on the slave
    // path.
    ASSERT_TRUE(pty.write("ST,GS,+0012.34kg\r\n"));
    ASSERT_TRUE(WaitFor([&] { return w.memoText().contains(QLatin1String("12.34KG")); }));

    w.findChild<QLineEdit *>(QStringLiteral("edtSend"))->setText(QStringLiteral("HELLO"));
    w.findChild<QPushButton *>(QStringLiteral("btnSend"))->click();
    QByteArray got;
    ASSERT_TRUE(WaitFor([&] {
        got += pty.read();
        return got.size() >= 5;
    }));
    EXPECT_EQ(got, "HELLO");

    w.findChild<QPushButton *>(QStringLiteral("btnReversed6"))->click();
    // After switching to reversed mode, the assertion only checks that this frame shows in the
    // memo as "-12.34KG".
    ASSERT_TRUE(pty.write("=43.210-"));
    ASSERT_TRUE(WaitFor([&] { return w.memoText().contains(QLatin1String("-12.34KG")); }));

    w.findChild<QPushButton *>(QStringLiteral("btnClose"))->click();
    EXPECT_FALSE(w.port().IsPortOpen());
}

TEST(SerialTestWindow, FailureOutcomes)
{
    TempHome home;
    // Port 1 maps to a path that does not exist, so every open attempt fails.
    MapScope map(QStringLiteral("1=/nonexistent/tty"));
    st::TFrmMSCommTest w;
    w.findChild<QPushButton *>(QStringLiteral("btnSigned6"))->click();
    EXPECT_TRUE(w.memoText().contains(QStringLiteral("连接1失败！串口被占用或仪器未打开")));
    w.findChild<QPushButton *>(QStringLiteral("btnCrLf"))->click();
    // Takes the memo's last line to check that the btnCrLf attempt appended its own failure line,
    // with error text after the prefix.
    const QString last = w.memoText().split(QLatin1Char('\n')).last();
    EXPECT_TRUE(last.startsWith(QStringLiteral("连接1失败！"))) << last.toStdString();
    EXPECT_GT(last.size(), QStringLiteral("连接1失败！").size()); // the error text follows
}

} // namespace
