/*
 * Simulates the reader library. CVR_InitComm opens the single connection only on readerPort, and
 * later calls answer 4 while it is closed. Results come from per-call queues that fall back to
 * default fields. Every call is logged in order, and init ports are logged separately, so tests
 * can check the exact sequence a driver made.
 */
#include "devices/idcard/ScriptedIdCardLibrary.h"

#include "core/TextCodec.h"

#include <QFile>

#include <algorithm>
#include <cstring>

namespace st {

ScriptedIdCardLibrary::ScriptedIdCardLibrary(const QString &folder)
    : m_folder(folder)
{
}

void ScriptedIdCardLibrary::clearCalls()
{
    m_calls.clear();
    m_initPorts.clear();
}

int ScriptedIdCardLibrary::next(std::deque<int> &queue, int fallback)
{
    // Each queued value is used once from the front, then the fallback applies. For example, queue
    // {3} with default 1 gives 3, then 1, 1 and so on.
    if (queue.empty())
        return fallback;
    const int r = queue.front();
    queue.pop_front();
    return r;
}

int ScriptedIdCardLibrary::CVR_InitComm(int port)
{
    m_calls << QStringLiteral("CVR_InitComm %1").arg(port);
    m_initPorts << port;
    // Every port except readerPort answers 2, and with readerPort 0 no port opens.
    if (readerPort == 0 || port != readerPort)
        return 2;
    m_open = true;
    return 1;
}

int ScriptedIdCardLibrary::CVR_CloseComm()
{
    m_calls << QStringLiteral("CVR_CloseComm");
    m_open = false;
    return closeResult;
}

int ScriptedIdCardLibrary::CVR_Authenticate()
{
    m_calls << QStringLiteral("CVR_Authenticate");
    if (!m_open)
        return 4;
    return next(authenticateQueue, authenticateResult);
}

int ScriptedIdCardLibrary::CVR_Read_Content(int active)
{
    m_calls << QStringLiteral("CVR_Read_Content %1").arg(active);
    if (!m_open)
        return 4;
    const int r = next(readQueue, readResult);
    // The file is written only when the read succeeds and lines are set. The lines are joined with
    // CRLF, end with a trailing CRLF and are GBK-encoded.
    if (r == 1 && !wzLines.isEmpty()) {
        QFile f(m_folder + QStringLiteral("/wz.txt"));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(EncodeGbk(wzLines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")));
    }
    return r;
}

int ScriptedIdCardLibrary::copyText(const QString &text, char *buffer, int *length, int result)
{
    // Failure results and unusable buffers or lengths pass through untouched.
    if (result != 1 || !buffer || !length || *length <= 0)
        return result;
    const QByteArray bytes = EncodeGbk(text);
    // One byte is kept back for the NUL, so a capacity of 37 fits 36 bytes. The 18-digit number
    // gives a length of 18.
    const int n = std::min<int>(int(bytes.size()), *length - 1);
    std::memcpy(buffer, bytes.constData(), size_t(n));
    buffer[n] = '\0';
    *length = n;
    return result;
}

int ScriptedIdCardLibrary::GetPeopleIDCode(char *buffer, int *length)
{
    m_calls << QStringLiteral("GetPeopleIDCode");
    // While the connection is closed, the result is forced to 0 and nothing is copied.
    return copyText(cardIdNumber, buffer, length, m_open ? idCodeResult : 0);
}

int ScriptedIdCardLibrary::GetPeopleName(char *buffer, int *length)
{
    m_calls << QStringLiteral("GetPeopleName");
    return copyText(cardName, buffer, length, m_open ? nameResult : 0);
}

} // namespace st
