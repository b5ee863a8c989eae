/*
 * Holds the weighbridge's configuration items as TPWBaseConfig rows seeded from a fixed default
 * table, with a load kind kept beside each row. resetToDefaults rebuilds both lists together, so
 * row i of m_items and entry i of m_kinds always describe the same item. Lookups by configNo trim
 * the key, ignore case and take the first matching row. find and item hand out a pointer or
 * reference into the list, which resetToDefaults invalidates. TPWBaseConfig::clear empties an item
 * but keeps its number, so a cleared row can still be found.
 */
#include "backend/MeterConfig.h"

namespace st {

// Assigning a default-built item resets every field at once. configNo is saved first and restored
// so find and item still match the row; clearing the Download row leaves only "Download".
void TPWBaseConfig::clear()
{
    const QString key = configNo;
    *this = TPWBaseConfig();
    configNo = key;
}

namespace {

// One row of the default table: the item number, its load kind and the starting texts of six
// fields. Any TPWBaseConfig field not named here keeps its default-built value. Table order
// becomes list order, which decides the first match in find and loadKind.
struct ItemDefault {
    const char *configNo;
    ConfigLoad load;
    const char *configName;
    const char *configValue2;
    const char *configValue3;
    const char *configValue4;
    const char *configValueMin;
    const char *configValueMax;
};

using L = ConfigLoad;

// Values before any load; nullptr means empty.
const ItemDefault kDefaults[] = {
    {"Download", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"DownloadDoor", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"DownloadBelt", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Image", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"weightUrl", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"weightUrlNet", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"operatePWD", L::ClearedFilled, "1", "1", nullptr, nullptr, nullptr, nullptr},
    {"businessPWD", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"updateWeight", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"unitWeight", L::Filled, "Kg", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"realWeight", L::Filled, "1", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"doubleWeight", L::Filled, "1", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"carKeyboard", L::Filled, "中国", "0", nullptr, nullptr, nullptr, nullptr},
    {"countWeight", L::ClearedFilled, "3", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"queryDays", L::ClearedFilled, "0", "0", nullptr, nullptr, nullptr, nullptr},
    {"deleteWeight", L::ClearedFilled, "0", "1", "0", nullptr, nullptr, nullptr},
    {"deleteTempFile", L::Filled, "0", "0", "0", nullptr, nullptr, nullptr},
    {"exceedWeight", L::ClearedFilled, "0", "0", "0", nullptr, nullptr, nullptr},
    {"emptyCarWeight", L::Local, "1", "-0.5", "0.3", nullptr, nullptr, nullptr},
    {"queryWeightList", L::Filled, "1", "1", nullptr, nullptr, nullptr, nullptr},
    {"meterArrivePrint", L::Filled, "0", "0", nullptr, nullptr, nullptr, nullptr},
    {"meterClass", L::Filled, "0", "1", "1", nullptr, nullptr, nullptr},
    {"qrcodeArrivePrint", L::Filled, "0", "0", "0", nullptr, nullptr, nullptr},
    {"speechWeightMessage", L::Filled, "10", "过磅车辆请熄火，过磅车辆请熄火", nullptr, nullptr, nullptr, nullptr},
    {"chooseMenu", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterAccessLog", L::Filled, "1", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterAccessLogName", L::Filled, "0", "A", "B", nullptr, nullptr, nullptr},
    {"meterWayShipCar", L::Filled, "0", "1", "0", nullptr, nullptr, nullptr},
    {"meterBookingCarPrint", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterBookingCarCabinet", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterBookingCarNfcNo", L::Filled, "0", nullptr, nullptr, nullptr, "0", "0"},
    {"meterBookingCarNfcNoArrive", L::Filled, "0", nullptr, nullptr, nullptr, "0", "0"},
    {"meterBookingCarNfcNoLeave", L::Filled, "0", nullptr, nullptr, nullptr, "0", "0"},
    {"meterAccessLogVisitor", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterAccessLogPlan", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterAccessLogLeave", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterWayCarBookingArrive", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterWeightPrintDownload", L::Filled, "0", "销售过磅单", "采购过磅单", "调拨过磅单", nullptr, "0"},
    {"meterWeightPrintArrive", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterWeightPrintLeave", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterWeightPasswordButton", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"meterWeightExternalType", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"dutyEmployee", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"carNoEng", L::Filled, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"printCompany", L::Local, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"printSubTitle", L::Local, "0", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"printTimeLen", L::Local, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableIdcard", L::ClearedFilled, "1", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableSpeech", L::Local, "1", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"printMode", L::Local, "PrintOut", nullptr, nullptr, nullptr, nullptr, nullptr},
    {"internalTransfer", L::ClearedOnly, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"internalTransferExternal", L::ClearedOnly, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Portel2", L::ClearedOnly, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"Portel2External", L::ClearedOnly, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    // The waybill platform's addresses are deployment values: empty until configured.
    {"AfcPlatform", L::Filled, nullptr, nullptr, "0", nullptr, nullptr, nullptr},
    {"AfcWayBill", L::Filled, nullptr, nullptr, "0", nullptr, nullptr, nullptr},
    {"afcPaper", L::Local, "二等分", "三等分", "三等分", nullptr, nullptr, nullptr},
    {"arriveType", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enablePopup", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableNFCMaterialCar", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableBaseInLoad", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableBaseInLoad2", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableCarRepeat", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"netWeightRate", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"netWeightRateMin", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableSteel_vqt", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"enableSteel_wfd", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"qrcodeInternalTransfer", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    {"portel2_nfcFlag", L::ClearedFilled, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
};

// Null pointers become empty QStrings. The others are read as UTF-8 so the non-ASCII defaults
// arrive intact.
QString text(const char *s) { return s ? QString::fromUtf8(s) : QString(); }

} // namespace

// A new config already holds every default row, so lookups work before any load.
MeterConfig::MeterConfig() { resetToDefaults(); }

void MeterConfig::resetToDefaults()
{
    // Both lists are emptied first, so a second reset replaces the rows rather than appending a
    // copy.
    m_items.clear();
    m_kinds.clear();
    for (const ItemDefault &d : kDefaults) {
        TPWBaseConfig c;
        c.configNo = text(d.configNo);
        c.configName = text(d.configName);
        c.configValue2 = text(d.configValue2);
        c.configValue3 = text(d.configValue3);
        c.configValue4 = text(d.configValue4);
        c.configValueMin = text(d.configValueMin);
        c.configValueMax = text(d.configValueMax);
        m_items.append(c);
        // Appending the kind in the same step as the item keeps the two lists index-aligned for
        // loadKind.
        m_kinds.append(d.load);
    }
}

TPWBaseConfig *MeterConfig::find(const QString &configNo)
{
    // For example, " download " trims to "download" and matches the Download row despite its case;
    // a key matching no row yields nullptr. The pointer targets a list element and must not be
    // kept past resetToDefaults.
    const QString key = configNo.trimmed();
    for (TPWBaseConfig &c : m_items)
        if (c.configNo.compare(key, Qt::CaseInsensitive) == 0)
            return &c;
    return nullptr;
}

const TPWBaseConfig &MeterConfig::item(const QString &configNo) const
{
    // An unknown number gets a reference to this one shared, const, default-built item rather than
    // a null, so callers can read its fields without a check.
    static const TPWBaseConfig empty;
    // const_cast only lets the const method reuse find's lookup; the caller still receives a const
    // reference.
    const TPWBaseConfig *c = const_cast<MeterConfig *>(this)->find(configNo);
    return c ? *c : empty;
}

ConfigLoad MeterConfig::loadKind(const QString &configNo) const
{
    // Uses the same trimmed, case-insensitive match as find, walked by index so the kind at the
    // matching position is returned. An unknown number reports ConfigLoad::Local.
    const QString key = configNo.trimmed();
    for (int i = 0; i < m_items.size(); ++i)
        if (m_items.at(i).configNo.compare(key, Qt::CaseInsensitive) == 0)
            return m_kinds.at(i);
    return ConfigLoad::Local;
}

} // namespace st
