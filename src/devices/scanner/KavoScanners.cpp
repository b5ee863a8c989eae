/*
 * Builds one TKavoScanner for each fixed entry, gives it that entry's name and hint, and owns them
 * until ReleaseAll. The lookups by name or by hint walk the list and return the first match, or
 * nullptr.
 */
#include "devices/scanner/KavoScanners.h"

#include "core/Log.h"

namespace st {

const QList<KavoScanners::Entry> &KavoScanners::Entries()
{
    static const QList<Entry> entries = {
        {QStringLiteral("kavoNT371Reader"), 301},   {QStringLiteral("kavoNT371Reader2"), 302},
        {QStringLiteral("kavoNT371Reader3"), 303},  {QStringLiteral("kavoNT371Reader4"), 304},
        {QStringLiteral("kavoNT371Reader5"), 305},  {QStringLiteral("kavoNT371Reader11"), 311},
        {QStringLiteral("kavoNT371Reader12"), 312}, {QStringLiteral("kavoNT371Reader13"), 313},
        {QStringLiteral("kavoNT371Reader14"), 314}, {QStringLiteral("kavoNT371Reader15"), 315},
        {QStringLiteral("kavoNT371Writer"), 351},
    };
    return entries;
}

void KavoScanners::CreateAll()
{
    // A non-empty list means CreateAll already ran, so no duplicates are added; if every entry
    // failed, the list is empty and a later call tries them all again.
    if (!m_scanners.empty())
        return;
    for (const Entry &e : Entries()) {
        try {
            // Creation runs inside the try, so a throwing constructor skips only this entry and
            // the loop goes on with the next.
            auto scanner = std::make_unique<TKavoScanner>(e.name);
            scanner->setMsgHint(e.hint);
            m_scanners.push_back(std::move(scanner));
        } catch (const std::exception &ex) {
            // one object that cannot be made must not keep the others away
            Log::LogError(QStringLiteral("扫码器对象创建失败 ") + e.name + QLatin1Char(' ') +
                          QString::fromLocal8Bit(ex.what()));
        }
    }
}

void KavoScanners::ReleaseAll()
{
    // Release runs on each scanner before the unique pointers destroy them.
    for (auto &s : m_scanners)
        s->Release();
    m_scanners.clear();
}

TKavoScanner *KavoScanners::find(const QString &name) const
{
    for (const auto &s : m_scanners) {
        if (s->name() == name)
            return s.get();
    }
    return nullptr;
}

TKavoScanner *KavoScanners::byHint(int hint) const
{
    for (const auto &s : m_scanners) {
        if (s->msgHint() == hint)
            return s.get();
    }
    return nullptr;
}

} // namespace st
