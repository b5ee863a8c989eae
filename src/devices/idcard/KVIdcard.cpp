/*
 * Drives an ID-card reader through a connect, authenticate and read chain. Each step first runs
 * the step before it when that step's status flag is false, so ReadIdentity alone can go from no
 * connection to the holder's number. Result 4 clears the connection flag, so the next call
 * reconnects. After a read, the person data is parsed from the file the library writes, and the
 * number and name are decoded from fixed buffers. IdCardReaders owns the library and the two lane
 * readers that share it.
 */
#include "devices/idcard/KVIdcard.h"

#include "core/Clock.h"
#include "core/HomePaths.h"
#include "core/TextCodec.h"

#include <QFile>
#include <QThread>

#include <algorithm>

namespace st {

namespace {

// Same identity stamp as the other device objects: local wall-clock
// milliseconds minus eight hours.
QString makeRandom()
{
    const QDateTime now = clock().now();
    const qint64 wall = QDateTime(now.date(), now.time(), Qt::UTC).toMSecsSinceEpoch();
    QThread::msleep(2);
    return QString::number(wall - 28800000);
}

// Text of a fixed reply buffer: up to the reported length and the first NUL.
QString bufferText(const char *buffer, int length)
{
    // The length is clamped to 0..37 so a reported length can never reach past the buffer, and the
    // text then stops at the first NUL. For example, a reported length of 50 reads at most 37
    // bytes.
    const int n = std::clamp(length, 0, TKVIdcard::kTextBuffer);
    const QByteArray bytes(buffer, n);
    const qsizetype nul = bytes.indexOf('\0');
    return DecodeGbk(nul < 0 ? bytes : bytes.left(nul)).trimmed();
}

QString authFailure(int result)
{
    // Codes not listed add nothing, so the message is just "认证失败！".
    switch (result) {
    case 0:
        return QStringLiteral("动态库未加载");
    case 2:
        return QStringLiteral("找卡失败");
    case 3:
        return QStringLiteral("选卡失败，请移走重新放置");
    case 4:
        return QStringLiteral("未连接读卡器");
    default:
        return {};
    }
}

} // namespace

TPsnMsg ParseWzText(const QByteArray &bytes)
{
    // Splitting at LF and then dropping a trailing CR lets CRLF and LF files parse alike.
    QStringList lines = DecodeUtf8OrGbk(bytes).split(QLatin1Char('\n'));
    for (QString &l : lines) {
        if (l.endsWith(QLatin1Char('\r')))
            l.chop(1);
    }
    TPsnMsg p;
    // Field pointers in file order let one loop fill the first seven fields. A file with 3 lines
    // fills only name, sex and nation.
    QString *first[] = {&p.name, &p.sex, &p.nation, &p.birthday, &p.address, &p.idNumber, &p.department};
    for (int i = 0; i < 7 && i < lines.size(); ++i)
        *first[i] = lines.at(i);
    if (lines.size() > 7) {
        const QString &validity = lines.at(7);
        // For example, "20200101-20400101" gives validFrom 20200101 and validTo 20400101. Without
        // a dash, the whole line goes to validFrom.
        const qsizetype dash = validity.indexOf(QLatin1Char('-'));
        if (dash < 0) {
            p.validFrom = validity;
        } else {
            p.validFrom = validity.left(dash);
            p.validTo = validity.mid(dash + 1);
        }
    }
    return p;
}

TKVIdcard::TKVIdcard(IdCardLibrary &library, int msgHint, const QString &folder)
    : m_library(library)
    , m_folder(folder)
    , m_msgRandom(makeRandom())
    , m_msgHint(msgHint)
{
}

TKVIdcard::~TKVIdcard()
{
    CloseReader();
}

QString TKVIdcard::wzPath() const
{
    return (m_folder.isEmpty() ? home().home() : m_folder) + QLatin1Char('/') + kWzFile;
}

bool TKVIdcard::ConnectReader(int kind, const QString &portKind)
{
    m_msg.clear();
    // An earlier connection made by this object is closed first, so a reconnect always starts from
    // a closed library.
    if (m_msgType == 1 || m_connectStatus)
        CloseReader();
    m_connectStatus = false;
    if (!portKind.isEmpty())
        m_portKind = portKind;
    // Kind 0 keeps the stored kind. The check below tests the argument itself, so callers pass
    // kindFor(...) when the stored kind should count.
    if (kind != 0)
        m_kind = kind;
    // Serial-port readers are named but not supported.
    if (kind != kKindLibrary || m_portKind.compare(kPortUsb, Qt::CaseInsensitive) != 0)
        return false;
    // Ports are tried in order, and the first one that answers 1 is kept as portNumber.
    for (int port = kFirstPort; port <= kLastPort; ++port) {
        if (m_library.CVR_InitComm(port) == 1) {
            m_msgType = 1;
            m_portNumber = QString::number(port);
            m_connectStatus = true;
            m_msg = QStringLiteral("刷卡器 连接成功！");
            return true;
        }
    }
    m_msg = QStringLiteral("刷卡器未连接 或 端口打开失败！（安装的USB口）");
    return false;
}

bool TKVIdcard::CloseReader()
{
    m_msg.clear();
    bool ok = false;
    // Only an object that opened the connection (m_msgType 1) calls close. Its flags, port kind
    // and port number then go back to their defaults.
    if (m_msgType == 1) {
        ok = m_library.CVR_CloseComm() == 1;
        m_readStatus = false;
        m_authStatus = false;
        m_connectStatus = false;
        m_portKind = kPortUsb;
        m_portNumber = QStringLiteral("0");
        m_msgType = 0;
    }
    // The raw lines are cleared on every call, whether or not a connection was open.
    m_lines.clear();
    return ok;
}

bool TKVIdcard::AuthenticateCard(int kind)
{
    m_msg.clear();
    // Connects on demand, using the stored kind when one was set.
    if (!m_connectStatus && !ConnectReader(kindFor(kind)))
        return false;
    m_authStatus = false;
    if (m_msgType != 1)
        return false;
    const int result = m_library.CVR_Authenticate();
    if (result == 1) {
        m_authStatus = true;
        m_msg = QStringLiteral("认证成功");
        return true;
    }
    m_msg = QStringLiteral("认证失败！") + authFailure(result);
    if (result == 4)
        m_connectStatus = false; // the next call reconnects
    return false;
}

bool TKVIdcard::ReadCard(int kind)
{
    m_msg.clear();
    if (!m_authStatus && !AuthenticateCard(kind))
        return false;
    m_readStatus = false;
    if (m_msgType != 1)
        return false;
    // A file left from an earlier card must never pass for this holder's.
    QFile::remove(wzPath());
    const int result = m_library.CVR_Read_Content(4);
    if (result == 1) {
        m_readStatus = true;
        m_msg = QStringLiteral("读卡成功");
        loadWz();
        return true;
    }
    // Result 0 asks for the card to be placed again. Codes 99 and 4 get a named cause, and any
    // other code gets the bare failure text.
    if (result == 0) {
        m_msg = QStringLiteral("读身份证失败,请重放身份证");
    } else {
        m_msg = QStringLiteral("读卡失败！");
        if (result == 99)
            m_msg += QStringLiteral("动态库未加载");
        else if (result == 4)
            m_msg += QStringLiteral("未连接读卡器");
    }
    if (result == 4)
        m_connectStatus = false;
    // Any failed read drops authentication, so the next read authenticates again first.
    m_authStatus = false;
    return false;
}

void TKVIdcard::loadWz()
{
    QFile f(wzPath());
    if (!f.exists() || !f.open(QIODevice::ReadOnly))
        return; // no file: the person data stays as it was
    // At most 64 KiB is read. The bytes are parsed into fields and also kept as raw lines.
    const QByteArray bytes = f.read(64 * 1024);
    m_psnMsg = ParseWzText(bytes);
    m_lines = DecodeUtf8OrGbk(bytes).split(QLatin1Char('\n'));
}

bool TKVIdcard::ReadIdentity(int kind)
{
    m_msg.clear();
    if (!ReadCard(kindFor(kind)))
        return false; // the read's own message stays for the driver
    if (m_msgType == 1) {
        // The buffer is zeroed so the text ends at a NUL even if the library writes none, and its
        // capacity of 37 is passed in idLength.
        char idBuffer[kTextBuffer] = {};
        int idLength = kTextBuffer;
        if (m_library.GetPeopleIDCode(idBuffer, &idLength) == 1) {
            m_idNumber = bufferText(idBuffer, idLength);
            m_msg = QStringLiteral("读取身份证号成功");
            // The name belongs to this card or stays empty, never the last holder's.
            m_idName.clear();
            char nameBuffer[kTextBuffer] = {};
            int nameLength = kTextBuffer;
            if (m_library.GetPeopleName(nameBuffer, &nameLength) == 1)
                m_idName = bufferText(nameBuffer, nameLength);
            return true;
        }
    }
    // Reached when the number call fails or no connection was opened. Clearing both flags makes
    // the next read start the chain again at authentication.
    m_msg = QStringLiteral("读取身份证号失败");
    m_readStatus = false;
    m_authStatus = false;
    return false;
}

// The library is declared and built first, so it exists before the readers that hold a reference
// to it. The readers get hints 1 and 2.
IdCardReaders::IdCardReaders(std::unique_ptr<IdCardLibrary> library, const QString &folder)
    : m_library(library ? std::move(library) : std::make_unique<PluginIdCardLibrary>())
    , m_laneA(std::make_unique<TKVIdcard>(*m_library, 1, folder))
    , m_laneB(std::make_unique<TKVIdcard>(*m_library, 2, folder))
{
}

IdCardReaders::~IdCardReaders()
{
    // Readers close before their library goes.
    m_laneB.reset();
    // Each reader's destructor calls CloseReader, so whichever reader opened the connection closes
    // it here.
    m_laneA.reset();
}

QString IdCardReaders::StartLaneA()
{
    TKVIdcard &a = *m_laneA;
    // When the reader is already connected, the empty result means nothing is announced again.
    if (a.connectStatus())
        return {};
    if (a.ConnectReader(TKVIdcard::kKindLibrary))
        return QStringLiteral("成功启动") + a.msg();
    return a.msg() + QStringLiteral(" 连接失败！");
}

} // namespace st
