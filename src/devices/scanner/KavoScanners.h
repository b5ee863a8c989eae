#pragma once

#include "devices/scanner/KavoScanner.h"

#include <QList>
#include <QString>

#include <memory>
#include <vector>

namespace st {

// The scanner objects the station keeps for its whole run, each with its
// number and component name (also its log stream). Only Lane A's left (301)
// and right (302) scanners are ever configured.
class KavoScanners {
public:
    struct Entry {
        QString name;
        int hint;
    };
    static const QList<Entry> &Entries();
    static constexpr int kLaneALeft = 301;
    static constexpr int kLaneARight = 302;

    KavoScanners() = default;
    ~KavoScanners() { ReleaseAll(); }
    KavoScanners(const KavoScanners &) = delete;
    KavoScanners &operator=(const KavoScanners &) = delete;

    // Creates every object once; calling again changes nothing.
    void CreateAll();
    // Releases and frees every object.
    void ReleaseAll();

    TKavoScanner *find(const QString &name) const;
    TKavoScanner *byHint(int hint) const;
    TKavoScanner *laneALeft() const { return byHint(kLaneALeft); }
    TKavoScanner *laneARight() const { return byHint(kLaneARight); }
    int size() const { return int(m_scanners.size()); }

private:
    std::vector<std::unique_ptr<TKavoScanner>> m_scanners;
};

} // namespace st
