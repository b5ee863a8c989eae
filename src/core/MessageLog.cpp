/*
 * Keeps the on-screen copy of operator messages and mirrors each message into the memo stream
 * through Log::LogCategory.
 */
#include "core/MessageLog.h"

#include "core/Clock.h"
#include "core/Log.h"

namespace st {

MessageLog::MessageLog(const QString &programTag, QObject *parent)
    : QObject(parent)
    , m_stream(programTag + QStringLiteral("_memo"))
{
}

void MessageLog::ShowMessageLine(const QString &text, int screenFlag)
{
    if (screenFlag == 0) {
        m_lines.prepend(clock().now().toString(QStringLiteral("yy-MM-dd HH:mm ")) + Log::blankControls(text));
        // For example, the 501st line cuts the list to the 201 newest, so the next 299 lines are
        // added without trimming.
        if (m_lines.size() > kMaxLines)
            m_lines.resize(kKeepLines);
        emit changed();
    }
    // The memo file is the operator's record: written whatever logDebug says.
    Log::LogCategory(text, m_stream, true);
}

void MessageLog::Clear()
{
    m_lines.clear();
    emit changed();
}

} // namespace st
