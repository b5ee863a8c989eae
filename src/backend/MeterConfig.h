#pragma once

#include <QList>
#include <QString>

namespace st {

// One remote configuration item of the back office.
struct TPWBaseConfig {
    QString id;
    QString configNo;
    QString configName; // the main value
    QString configValueMin;
    QString configValueMax;
    QString configValue2;
    QString configValue3;
    QString configValue4;
    QString note;
    QString tFlag;
    QString tMark;
    QString createTime;
    QString preset;
    QString showStatus;

    // Empties every member except the key.
    void clear();
};

// What a configuration load does with an item.
enum class ConfigLoad {
    ClearedFilled, // emptied once a list arrives, then filled when listed
    Filled,        // filled when listed, else keeps its value
    ClearedOnly,   // emptied by every load, never filled
    Local,         // never touched by a load
};

// The fixed set of configuration items, with their values before any load.
class MeterConfig {
public:
    MeterConfig();
    void resetToDefaults();

    // The item by key, letter case ignored; an empty item for unknown keys.
    const TPWBaseConfig &item(const QString &configNo) const;
    TPWBaseConfig *find(const QString &configNo);
    ConfigLoad loadKind(const QString &configNo) const;
    // The item's main value, trimmed.
    QString mainValue(const QString &configNo) const { return item(configNo).configName.trimmed(); }

    QList<TPWBaseConfig> &items() { return m_items; }
    const QList<TPWBaseConfig> &items() const { return m_items; }

private:
    QList<TPWBaseConfig> m_items;
    QList<ConfigLoad> m_kinds;
};

} // namespace st
