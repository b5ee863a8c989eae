#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <future>
#include <mutex>
#include <thread>

namespace sim {

// The station-sim camera peer: plate cameras of every family by address.
// A station whose camera backend is the simulated one (STATION_CAMERA_SIM=
// host:port) opens one TCP link per camera login; the peer accepts or refuses
// the login and pushes plate events with small JPEG pictures to the links of
// a camera address. Runs on its own thread; every member may be called from
// any thread.
//
// Protocol: UTF-8 JSON, one object per line.
//   link -> peer   {"op":"login","family":"ice|vz|dahua|hik","address":A,"user":U,"passwordMd5":M}
//   peer -> link   {"op":"login","ok":true,"channels":N} | {"op":"login","ok":false,"error":E,"remaining":R}
//   peer -> link   {"op":"plate","plate":P,"colour":C,"closeUp":B64,"scene":B64}
//   peer -> link   {"op":"connection","state":"lost|back"}
//   link -> peer   {"op":"command","what":"gate|serial|text|voice|clock|trigger","text":T,"hex":H}
// Control requests, from any client that does not log in (a script, nc):
//   {"op":"push","address":A,"plate":P,"colour":C}  ->  {"op":"push","ok":true,"delivered":N}
//   {"op":"auto","address":A,"plates":[P...],"intervalMs":N}  ->  {"op":"auto","ok":true}  (N 0 stops)
class CameraSimulator {
public:
    static constexpr quint16 kDefaultPort = 7130;
    static constexpr int kKeptCommands = 10000;

    struct Camera {
        QString password;  // empty: any password
        bool refuse = false; // refuse every login with `error`
        int error = 3;
        int remainingAttempts = 5;
        int channels = 1;
    };
    struct Command {
        QString address;
        QString what;
        QString text;
        QByteArray bytes;
    };

    CameraSimulator();
    ~CameraSimulator();
    CameraSimulator(const CameraSimulator &) = delete;
    CameraSimulator &operator=(const CameraSimulator &) = delete;

    bool start(const QString &address, quint16 port = kDefaultPort);
    void stop();
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const;

    void setCamera(const QString &cameraAddress, const Camera &camera);
    // Pushes a recognition to every link logged in to the camera address;
    // answers how many links it was queued for.
    int pushPlate(const QString &cameraAddress, const QString &plate, const QString &colour = QStringLiteral("蓝色"));
    // Pushes the plates in turn every `intervalMs` (0 stops).
    void setAutoPlates(const QString &cameraAddress, const QStringList &plates, int intervalMs);
    // Dahua connection callbacks on the camera's links.
    int setConnection(const QString &cameraAddress, bool up);

    int links(const QString &cameraAddress) const;
    QStringList logins() const; // "family address accepted|refused"
    QList<Command> commands() const;
    void clearCommands();
    // The commands received after the first `seen` ones (as far as they are
    // still kept); `seen` becomes the number received since start. Lets a
    // watcher follow commands past the kept window.
    QList<Command> commandsAfter(quint64 &seen) const;

private:
    struct Link;
    struct Auto {
        QStringList plates;
        int intervalMs = 0;
        int next = 0;
        qint64 dueMs = 0;
    };
    void run(quint16 port, std::promise<quint16> *started);
    QByteArray handleLine(Link &link, const QByteArray &line);
    int queueTo(const QString &cameraAddress, const QByteArray &line);
    QByteArray plateLine(const QString &plate, const QString &colour);

    std::thread m_thread;
    std::atomic<bool> m_stop{false};
    mutable std::mutex m_mutex;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
    QHash<QString, Camera> m_cameras;
    QHash<QString, Auto> m_auto;
    QHash<QString, int> m_links;          // logged-in links per camera address
    QList<QPair<QString, QByteArray>> m_outbox; // camera address, line
    QStringList m_logins;
    QList<Command> m_commands;
    quint64 m_commandTotal = 0;
    quint32 m_pictureSeed = 1;
};

} // namespace sim
