#pragma once

#include "devices/board/KavoController.h"

#include <QStringList>

#include <memory>
#include <vector>

namespace st {

// The board objects the station keeps for its whole run, each named by its
// component name (also its log stream). Lane A's left and right boards are
// the first two; the others are read by the Lane B curtain logic or kept
// for writers.
class KavoBoards {
public:
    static const QStringList &Names();
    static inline const QString kLaneALeft = QStringLiteral("kavoKLMReader");
    static inline const QString kLaneARight = QStringLiteral("kavoKLMReader2");

    KavoBoards() = default;
    ~KavoBoards() { ReleaseAll(); }
    KavoBoards(const KavoBoards &) = delete;
    KavoBoards &operator=(const KavoBoards &) = delete;

    // Creates every object once; calling again changes nothing.
    void CreateAll();
    // Releases and frees every object.
    void ReleaseAll();

    TKavoController *find(const QString &name) const;
    TKavoController *laneALeft() const { return find(kLaneALeft); }
    TKavoController *laneARight() const { return find(kLaneARight); }
    int size() const { return int(m_boards.size()); }

private:
    std::vector<std::unique_ptr<TKavoController>> m_boards;
};

} // namespace st
