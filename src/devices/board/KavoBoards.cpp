/*
 * Keeps one controller object for each fixed component name for the station's run. CreateAll fills
 * the list once, find looks an object up by name, and ReleaseAll closes each object before freeing
 * it, which the destructor also does.
 */
#include "devices/board/KavoBoards.h"

#include "core/Log.h"

namespace st {

const QStringList &KavoBoards::Names()
{
    static const QStringList names = {
        QStringLiteral("kavoKLMReader"),   QStringLiteral("kavoKLMReader2"),  QStringLiteral("kavoKLMReader3"),
        QStringLiteral("kavoKLMReader4"),  QStringLiteral("kavoKLMReader5"),  QStringLiteral("kavoKLMReader11"),
        QStringLiteral("kavoKLMReader12"), QStringLiteral("kavoKLMReader13"), QStringLiteral("kavoKLMReader14"),
        QStringLiteral("kavoKLMReader15"), QStringLiteral("kavoKLMWriter"),
    };
    return names;
}

void KavoBoards::CreateAll()
{
    if (!m_boards.empty())
        return;
    for (const QString &name : Names()) {
        try {
            // A name whose object throws is left out, so size() can be smaller than Names().size()
            // and find returns nullptr for that name.
            m_boards.push_back(std::make_unique<TKavoController>(name));
        } catch (const std::exception &e) {
            // one object that cannot be made must not keep the others away
            Log::LogError(QStringLiteral("主控板对象创建失败 ") + name + QLatin1Char(' ') + QString::fromLocal8Bit(e.what()));
        }
    }
}

void KavoBoards::ReleaseAll()
{
    for (auto &b : m_boards)
        b->Release();
    m_boards.clear();
}

TKavoController *KavoBoards::find(const QString &name) const
{
    for (const auto &b : m_boards) {
        if (b->name() == name)
            return b.get();
    }
    return nullptr;
}

} // namespace st
