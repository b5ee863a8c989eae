/*
 * Serves simulated weight readings over HTTP from a worker thread. handle() runs there for every
 * request: it logs the request, applies any scripted fault, and otherwise answers with the current
 * source values. Tests set those values directly with setSource(), or queue a scenario that
 * answerBody() plays one step per answered request; all shared state sits behind m_mutex.
 */
#include "WeightServiceSim.h"

#include "HttpServer.h"
#include "ServingThread.h"

#include <QHostAddress>

#include <nlohmann/json.hpp>

namespace sim {

using json = nlohmann::json;

QList<WeightStep> TruckScenario(const QString &source, const QString &kilograms, int settledRequests)
{
    // A value that does not parse gives 0, so every step then reads 0. For "35780" the steps are 0
    // (two requests), then 10734, 25046 and 35923 unsteady, then 35780 steady for settledRequests,
    // then 21468, 7156 and 0. That is 7 + settledRequests requests in all, 12 by default.
    const double full = kilograms.toDouble();
    auto step = [&](double kg, bool stable, int requests) {
        WeightStep s;
        s.sources.insert(source, {QString::number(qRound64(kg)), stable});
        s.requests = requests;
        return s;
    };
    return {
        step(0, true, 2),
        step(full * 0.3, false, 1), // front axle on
        step(full * 0.7, false, 1),
        step(full * 1.004, false, 1), // swinging past the final weight
        step(full, true, settledRequests),
        step(full * 0.6, false, 1), // driving off
        step(full * 0.2, false, 1),
        step(0, true, 1),
    };
}

class WeightServiceSim::Worker : public ServingThread {
public:
    Worker(WeightServiceSim *sim, QHostAddress address, quint16 port)
        : m_sim(sim), m_address(std::move(address)), m_port(port) {}

protected:
    void run() override
    {
        // The server is created inside run(), on the worker thread, and each request calls back
        // into handle(), which takes the mutex itself.
        HttpServer server([this](const HttpRequest &r, const QHostAddress &) { return m_sim->handle(r); });
        if (!server.listen(m_address, m_port)) {
            failed(server.errorString());
            return;
        }
        listening(server.port());
        exec();
        server.close();
    }

private:
    WeightServiceSim *m_sim;
    QHostAddress m_address;
    quint16 m_port;
};

WeightServiceSim::WeightServiceSim()
{
    // Every listed source starts as "0" and steady, so an answer names all four sources before any
    // value is set.
    for (const QString &name : kSources)
        m_sources.insert(name, WeightSample{});
}

WeightServiceSim::~WeightServiceSim() { stop(); }

bool WeightServiceSim::start(const QString &address, quint16 port)
{
    stop();
    m_address = address;
    m_error.clear();
    auto worker = std::make_unique<Worker>(this, QHostAddress(address), port);
    // m_worker is set only when begin() succeeds, so running() stays false after a failed bind.
    if (!worker->begin(&m_error))
        return false;
    m_port = worker->port();
    m_worker = std::move(worker);
    return true;
}

void WeightServiceSim::stop()
{
    if (!m_worker)
        return;
    m_worker->end();
    m_worker.reset();
}

bool WeightServiceSim::running() const { return m_worker != nullptr; }

void WeightServiceSim::setSource(const QString &name, const QString &kilograms, bool stable)
{
    std::lock_guard lock(m_mutex);
    m_sources.insert(name, {kilograms, stable});
}

void WeightServiceSim::removeSource(const QString &name)
{
    std::lock_guard lock(m_mutex);
    m_sources.remove(name);
}

WeightSample WeightServiceSim::source(const QString &name) const
{
    std::lock_guard lock(m_mutex);
    return m_sources.value(name);
}

void WeightServiceSim::setScenario(const QList<WeightStep> &steps)
{
    std::lock_guard lock(m_mutex);
    m_scenario = steps;
    m_stepIndex = 0;
    m_stepUsed = 0;
}

bool WeightServiceSim::scenarioDone() const
{
    std::lock_guard lock(m_mutex);
    return m_stepIndex >= m_scenario.size();
}

void WeightServiceSim::setFault(Fault fault, int count)
{
    std::lock_guard lock(m_mutex);
    m_fault = fault;
    m_faultCount = count;
}

void WeightServiceSim::setSlowMs(int ms)
{
    std::lock_guard lock(m_mutex);
    m_slowMs = ms;
}

int WeightServiceSim::requestCount() const
{
    std::lock_guard lock(m_mutex);
    return int(m_requests.size());
}

QList<HttpRequest> WeightServiceSim::requests() const
{
    std::lock_guard lock(m_mutex);
    return m_requests;
}

void WeightServiceSim::clearRequests()
{
    std::lock_guard lock(m_mutex);
    m_requests.clear();
}

// Called with the mutex held: the current step's values become the sources.
QByteArray WeightServiceSim::answerBody()
{
    if (m_stepIndex < m_scenario.size()) {
        const WeightStep &step = m_scenario[m_stepIndex];
        // A step overrides only the sources it names; all other sources keep their values.
        for (auto it = step.sources.begin(); it != step.sources.end(); ++it)
            m_sources.insert(it.key(), it.value());
        // A step with requests 2 serves two answers: the first call leaves m_stepUsed at 1, and
        // the second reaches 2 and moves on. Past the last step nothing changes, so its values
        // stay.
        if (++m_stepUsed >= step.requests) {
            ++m_stepIndex;
            m_stepUsed = 0;
        }
    }
    json answer = json::object();
    answer["code"] = 0;
    answer["message"] = "success";
    // The steady flag is sent as the string "true" or "false", not as a JSON boolean.
    for (auto it = m_sources.begin(); it != m_sources.end(); ++it)
        answer[it.key().toStdString()] = {{"value", it.value().value.toStdString()},
                                          {"stable", it.value().stable ? "true" : "false"}};
    return QByteArray::fromStdString(answer.dump());
}

HttpResponse WeightServiceSim::handle(const HttpRequest &request)
{
    std::lock_guard lock(m_mutex);
    m_requests.append(request);
    // Every request is logged, including those answered 404 or 405; only the newest 5000 are kept.
    if (m_requests.size() > 5000)
        m_requests.removeFirst();
    if (request.routePath() != QLatin1String("getdata"))
        return HttpResponse::text(404, "not found\n");
    if (request.method != "POST")
        return HttpResponse::text(405, "POST only\n");

    Fault fault = Fault::None;
    // A count of -1 never reaches 0, so the fault lasts. A count of 3 gives three faulty answers
    // and then clears the fault. Only Slow and Oversized advance the scenario, because only they
    // call answerBody().
    if (m_fault != Fault::None && m_faultCount != 0) {
        fault = m_fault;
        if (m_faultCount > 0 && --m_faultCount == 0)
            m_fault = Fault::None;
    }
    switch (fault) {
    case Fault::FailureCode:
        return HttpResponse::json(QStringLiteral(R"({"code":1,"message":"仪表读取失败"})").toUtf8());
    case Fault::NotJson:
        return HttpResponse::text(200, "<html>busy</html>", "text/html");
    case Fault::NotObject:
        return HttpResponse::json("[35780]");
    case Fault::Close: {
        HttpResponse r;
        r.dropConnection = true;
        return r;
    }
    case Fault::ServerError:
        return HttpResponse::text(500, "internal error\n");
    case Fault::Oversized: {
        QByteArray body = answerBody();
        // The closing brace is removed so the 20 MiB pad member can be added inside the same
        // object, which is then closed again.
        body.chop(1);
        body += ",\"pad\":\"" + QByteArray(20 * 1024 * 1024, 'x') + "\"}";
        return HttpResponse::json(body);
    }
    case Fault::Slow: {
        HttpResponse r = HttpResponse::json(answerBody());
        r.delayMs = m_slowMs;
        return r;
    }
    case Fault::None:
        break;
    }
    return HttpResponse::json(answerBody());
}

} // namespace sim
