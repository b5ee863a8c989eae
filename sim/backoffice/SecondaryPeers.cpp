/*
 * Serves a fake secondary back office over HTTP. handle() logs every request and applies any
 * scripted fault for its route. It then answers by path: the login path issues tokens, known data
 * paths return an empty success once the token headers check out, and anything else gets 404 or
 * 405. Issued tokens live in a hash under m_mutex, shared by login(), authorised() and
 * expireTokens(), so a test can invalidate sessions between requests. The two kinds differ in
 * login path, user field, reply key ("result" or "data") and refusal code, and the
 * internal-transfer kind also pairs each token with a client id. SecondaryPeerThread runs handle()
 * on a ServingThread worker.
 */
#include "SecondaryPeers.h"

#include "HttpServer.h"
#include "JsonText.h"
#include "ServingThread.h"

#include <QDateTime>
#include <QMutexLocker>
#include <QUuid>

namespace sim {

namespace {

// Compact one-line JSON with non-ASCII characters left unescaped; invalid UTF-8 is replaced
// instead of throwing.
QByteArray dump(const ojson &j) { return QByteArray::fromStdString(j.dump(-1, ' ', false, ojson::error_handler_t::replace)); }

// Id128 gives 32 hex digits with no braces or hyphens.
QString newId() { return QUuid::createUuid().toString(QUuid::Id128); }

struct DataPath {
    const char *path;
    bool list; // answers an (empty) page rather than an acknowledgement
};

// The paths the Station's flows send to each service.
const DataPath kInternalTransferPaths[] = {
    {"api/nfc/getNFCList", true},           {"api/nfc/getAllNFC", true},
    {"api/nfc/add", false},                 {"api/nfc/update", false},
    {"api/inloadgood/getInLoadGoodByLoadId", true}, {"api/inloadgood/getInLoadGoodCount", true},
    {"api/inside/list", true},              {"api/inside/edit_app", false},
};
const DataPath kPortelPaths[] = {
    {"api/sys/getNfcMaterialPage", true},   {"api/sys/updateNfcMaterial", false},
    {"api/sys/saveReceiptSale", false},     {"api/sys/getWhDeliverPage", true},
    {"api/sys/arrive_weigh", false},        {"api/sys/getWhDeliverDetail", true},
    {"api/sys/getWhDeliverDetailPage", true},
};

// Exact, case-sensitive match against the route path; nullptr for a path that is not in the table.
template <size_t N> const DataPath *findPath(const DataPath (&table)[N], const QString &path)
{
    for (const DataPath &p : table)
        if (path == QLatin1String(p.path))
            return &p;
    return nullptr;
}

} // namespace

SecondaryPeer::SecondaryPeer(Kind kind) : m_kind(kind) {}

quint16 SecondaryPeer::defaultPort(Kind kind) { return kind == Kind::InternalTransfer ? 22520 : 22550; }

QString SecondaryPeer::peerName(Kind kind)
{
    return kind == Kind::InternalTransfer ? QStringLiteral("transfer") : QStringLiteral("portel");
}

QString SecondaryPeer::loginPath() const
{
    return m_kind == Kind::InternalTransfer ? QStringLiteral("sso/login") : QStringLiteral("api/sys/login");
}

int SecondaryPeer::expiringCode() const { return m_kind == Kind::InternalTransfer ? 2 : 30; }

void SecondaryPeer::setLogin(const QString &user, const QString &passwordDigest)
{
    QMutexLocker lock(&m_mutex);
    m_user = user;
    m_password = passwordDigest;
}

void SecondaryPeer::expireTokens()
{
    QMutexLocker lock(&m_mutex);
    m_tokens.clear();
}

QString SecondaryPeer::lastClient() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastClient;
}

QString SecondaryPeer::lastToken() const
{
    QMutexLocker lock(&m_mutex);
    return m_lastToken;
}

int SecondaryPeer::logins() const
{
    QMutexLocker lock(&m_mutex);
    return m_logins;
}

HttpResponse SecondaryPeer::handle(const HttpRequest &request, const QHostAddress &peer)
{
    const QString path = request.routePath();
    // Logged before any other check, so unknown paths, wrong methods and refused tokens all appear
    // in requests().
    m_requests.add(request, peer.toString(), QDateTime::currentDateTime());
    int delayMs = 0;
    // A scripted fault for this path either supplies the whole answer, returned at once, or only a
    // delay that is put on the normal answer at the end.
    if (const auto fault = m_script.take(path)) {
        if (auto scripted = fault->response())
            return *scripted;
        delayMs = fault->delayMs;
    }
    HttpResponse response;
    const bool internal = m_kind == Kind::InternalTransfer;
    const DataPath *data = internal ? findPath(kInternalTransferPaths, path) : findPath(kPortelPaths, path);
    // The path is checked before the method, so a GET to an unknown path gets 404, not 405.
    if (path != loginPath() && !data) {
        response = HttpResponse::text(404, "not found\n");
    } else if (request.method != "POST") {
        response = HttpResponse::text(405, "method not allowed\n");
    } else {
        // Parsed without exceptions; a malformed, empty or non-object body is answered with code
        // 1.
        const ojson body = ojson::parse(request.body.constBegin(), request.body.constEnd(), nullptr, false);
        if (!body.is_object()) {
            response = HttpResponse::json(dump({{"code", 1}, {"msg", "请求参数不是JSON对象"}}));
        } else if (path == loginPath()) {
            // Login comes before the token check, so it needs no token.
            response = login(body);
        } else if (!authorised(request)) {
            response = HttpResponse::json(dump({{"code", expiringCode()}, {"msg", "登录已失效，请重新登录"}}));
        } else {
            ojson answer = {{"code", 0}, {"msg", "操作成功"}};
            // List paths get an empty page {records: [], total: 0}; acknowledgement paths get
            // null.
            const ojson payload = data->list ? ojson{{"records", ojson::array()}, {"total", 0}} : ojson(nullptr);
            answer[internal ? "result" : "data"] = payload;
            response = HttpResponse::json(dump(answer));
        }
    }
    // The scripted delay also applies to 404 and 405 answers.
    response.delayMs = delayMs;
    return response;
}

HttpResponse SecondaryPeer::login(const ojson &body)
{
    const bool internal = m_kind == Kind::InternalTransfer;
    const QString user = Member(body, internal ? "userNo" : "username");
    const QString password = Member(body, "password");
    QMutexLocker lock(&m_mutex);
    // The password is compared exactly as sent, with no case folding; an empty user is refused
    // even when m_user is empty.
    if (user.isEmpty() || user != m_user || password != m_password)
        return HttpResponse::json(dump({{"code", 1}, {"msg", "用户名或密码错误"}}));
    const QString token = newId();
    // Portal logins store an empty client id, which authorised() never consults for that kind.
    const QString client = internal ? newId() : QString();
    // Each login adds a token; earlier tokens stay valid until expireTokens().
    m_tokens.insert(token, client);
    m_lastToken = token;
    m_lastClient = client;
    ++m_logins;
    ojson answer = {{"code", 0}, {"msg", "登录成功"}};
    if (internal)
        answer["result"] = {{"user", {{"userNo", S(user)}, {"userName", "管理员"}}},
                            {"Client", S(client)},
                            {"Token", S(token)}};
    else
        answer["data"] = {{"user", {{"username", S(user)}, {"nickName", "管理员"}}}, {"token", S(token)}};
    return HttpResponse::json(dump(answer));
}

bool SecondaryPeer::authorised(const HttpRequest &request) const
{
    // Every copy of a header must carry the same value.
    const auto single = [&](const QByteArray &name) -> QString {
        const QList<QByteArray> values = request.headerValues(name);
        if (values.isEmpty())
            return {};
        for (const QByteArray &v : values)
            if (v != values.first())
                return {};
        return QString::fromUtf8(values.first()).trimmed();
    };
    // Duplicate token headers with differing values count as no token; the value is trimmed.
    const QString token = single("token");
    QMutexLocker lock(&m_mutex);
    if (token.isEmpty() || !m_tokens.contains(token))
        return false;
    // For internal transfer, the "client" header must equal the id issued with this token; the
    // portal needs only the token.
    return m_kind != Kind::InternalTransfer || single("client") == m_tokens.value(token);
}

class SecondaryPeerThread::Worker : public ServingThread {
public:
    Worker(SecondaryPeer &peer, QHostAddress address, quint16 port)
        : m_peer(peer), m_address(std::move(address)), m_port(port) {}

protected:
    void run() override
    {
        // The server is built inside run(), so it lives on the worker thread, and its handler
        // calls into the SecondaryPeer owned by SecondaryPeerThread.
        HttpServer server([this](const HttpRequest &r, const QHostAddress &from) { return m_peer.handle(r, from); });
        if (!server.listen(m_address, m_port)) {
            failed(server.errorString());
            return;
        }
        // Reports the port actually bound, so a requested port of 0 yields whichever port the
        // system chose.
        listening(server.port());
        // Runs until end() calls quit(); the server is then closed on this same thread.
        exec();
        server.close();
    }

private:
    SecondaryPeer &m_peer;
    QHostAddress m_address;
    quint16 m_port;
};

SecondaryPeerThread::SecondaryPeerThread(SecondaryPeer::Kind kind, const QHostAddress &address, quint16 port)
    : m_peer(kind), m_address(address), m_requestedPort(port)
{
}

SecondaryPeerThread::~SecondaryPeerThread() { stop(); }

bool SecondaryPeerThread::start(QString *error)
{
    // Already running: reports success without starting a second worker.
    if (m_worker)
        return true;
    m_worker = std::make_unique<Worker>(m_peer, m_address, m_requestedPort);
    if (!m_worker->begin(error)) {
        // The failed worker is discarded, so start() may be called again.
        m_worker.reset();
        return false;
    }
    // m_port stays 0 until a start succeeds, so baseUrl() shows port 0 before that.
    m_port = m_worker->port();
    return true;
}

void SecondaryPeerThread::stop()
{
    if (!m_worker)
        return;
    m_worker->end();
    // end() joins the thread before the worker is destroyed; the destructor calls stop(), so the
    // thread ends while m_peer still exists.
    m_worker.reset();
}

QString SecondaryPeerThread::baseUrl() const
{
    return QStringLiteral("http://%1:%2/").arg(m_address.toString()).arg(m_port);
}

} // namespace sim
