#pragma once

#include "HttpMessage.h"

#include <QList>
#include <QMap>
#include <QString>

#include <memory>
#include <mutex>

namespace sim {

// One source of the weight service: gross kilograms and the indicator's
// steady flag.
struct WeightSample {
    QString value = QStringLiteral("0");
    bool stable = true;
};

// One step of a scenario: these sources answer the next `requests` requests.
struct WeightStep {
    QMap<QString, WeightSample> sources;
    int requests = 1;
};

// A truck on `source`: empty scale, driving on (rising, unsteady), settling
// on `kilograms` (steady for `settledRequests`), leaving, empty again.
QList<WeightStep> TruckScenario(const QString &source, const QString &kilograms, int settledRequests = 5);

// The local weight service: an HTTP server on its own thread answering
// POST /getdata with {"code":0,"comm":{"value":"35780","stable":"true"},...}
// for the sources "comm", "comm2", "comm3" and "demo". Values are set
// directly or played from a scenario, one step per request; faults are
// scripted per request. Every method may be called from any thread.
class WeightServiceSim {
public:
    static constexpr quint16 kDefaultPort = 44444;
    static inline const QStringList kSources = {QStringLiteral("comm"), QStringLiteral("comm2"),
                                                QStringLiteral("comm3"), QStringLiteral("demo")};

    enum class Fault {
        None,
        FailureCode, // {"code":1,"message":...}
        NotJson,     // a body that is not JSON
        NotObject,   // JSON, but an array instead of the answer object
        Slow,        // the normal answer after slowMs
        Close,       // the connection is closed without an answer
        ServerError, // HTTP 500
        Oversized,   // the normal answer padded to 20 MB
    };

    WeightServiceSim();
    ~WeightServiceSim();
    WeightServiceSim(const WeightServiceSim &) = delete;
    WeightServiceSim &operator=(const WeightServiceSim &) = delete;

    // Listens on address:port (port 0 picks a free one); false with error() when binding fails.
    bool start(const QString &address, quint16 port = kDefaultPort);
    void stop();
    bool running() const;
    QString address() const { return m_address; }
    quint16 port() const { return m_port; }
    QString error() const { return m_error; }

    void setSource(const QString &name, const QString &kilograms, bool stable = true);
    void removeSource(const QString &name); // the answer leaves the member out
    WeightSample source(const QString &name) const;

    // Played one step per request; the last step's values stay afterwards.
    void setScenario(const QList<WeightStep> &steps);
    bool scenarioDone() const;

    // The next `count` requests (all while -1) meet the fault.
    void setFault(Fault fault, int count = -1);
    void setSlowMs(int ms);

    int requestCount() const;
    QList<HttpRequest> requests() const;
    void clearRequests();

    // The answer to one request; the server calls it on its thread.
    HttpResponse handle(const HttpRequest &request);

private:
    class Worker;
    QByteArray answerBody();

    mutable std::mutex m_mutex;
    QMap<QString, WeightSample> m_sources;
    QList<WeightStep> m_scenario;
    int m_stepIndex = 0;
    int m_stepUsed = 0;
    Fault m_fault = Fault::None;
    int m_faultCount = 0;
    int m_slowMs = 2000;
    QList<HttpRequest> m_requests;

    std::unique_ptr<Worker> m_worker;
    QString m_address;
    quint16 m_port = 0;
    QString m_error;
};

} // namespace sim
