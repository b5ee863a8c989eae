#pragma once

#include <QString>
#include <QStringList>

namespace sim {

class BackOfficeSim;

// Records a test asks for on top of the demo site (station-sim --seed NAME).
// Each is written once: a database that has it already is left alone.
//
// "used-waybill": the truck kUsedWaybillTruck with two sale waybills of
// today: kUsedWaybill, already carried by a finished weighing of that truck,
// and kOpenWaybill, not yet used, on which the truck comes to weigh.
inline constexpr const char *kUsedWaybillTruck = "粤K52052";
inline constexpr const char *kUsedWaybill = "YD-USED-52052";
inline constexpr const char *kOpenWaybill = "YD-OPEN-52052";

// "voucher-cards": approved bookings whose vouchers are card numbers as
// Lane A's card reader reads them (ten digits): kVoucherCard (card
// 12345678) for the demo truck 粤A12345 and kOtherVoucherCard (card
// 55555555) for 粤E55555.
inline constexpr const char *kVoucherCard = "0012345678";
inline constexpr const char *kOtherVoucherCard = "0055555555";

QStringList ScenarioSeedNames();

// False with `error` for a name that is no seed.
bool ApplyScenarioSeed(BackOfficeSim &office, const QString &name, QString *error = nullptr);

} // namespace sim
