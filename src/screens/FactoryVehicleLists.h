#pragma once

#include "backend/GateRecords.h"
#include "backend/IotRecords.h"
#include "backend/RecordCall.h"
#include "screens/RecordListModels.h"

#include <QDate>
#include <QFrame>
#include <QPointer>
#include <QPushButton>

#include <array>
#include <functional>

class QTabWidget;
class QTableView;

namespace st {

class MeterConfig;
class StationSettings;
class TPWBaseLoadometer;

// The gate lists of the main form: vehicles expected, vehicles inside, and
// today's visitor bookings. List numbers are the tab indexes.
enum FactoryList : int { ArrivalList = 0, InsideList = 1, VisitorList = 2 };

// Columns of the expected-vehicles grid (AdvGrid1).
namespace acol {
enum : int {
    Id = 0, Number = 1, Buttons = 2, Status = 3, Time = 4, CarNo = 5, ShipNo = 9, BillNo = 11,
    BusinessType = 13, Quantity = 20, Carrier = 26, DeliveryMode = 35, OverTime = 40, CabinetFlag = 42,
    CabinetNo = 43, Note = 47, PrintFlag = 48, PrintTime = 50, CreateTime = 52, UpdateTime = 53,
    DeleteTime = 56, DeleteFlag = 58, Count = 78
};
}

// Columns of the vehicles-inside grid (AdvGrid2).
namespace icol {
enum : int {
    Id = 0, Number = 1, Buttons = 2, Status = 3, Time = 4, CarNo = 5, CarType = 9, AccessFlag = 13,
    ArriveFlag = 14, ArriveTime = 15, LeaveFlag = 22, LeaveTime = 23, BillNoWayCar = 27, CreateTime = 32,
    UpdateTime = 35, RowButton = 36, Count = 37
};
}

// Columns of the visitor-booking grid (AdvGrid3).
namespace vcol {
enum : int {
    Id = 0, Number = 1, Time = 4, Phone = 5, Name = 6, Car = 8, BillTime = 18, ArriveFlag = 24,
    ArriveTime = 26, LeaveTime = 31, Count = 56
};
}

// The first list shows truck bookings, or car waybills when the remote item
// "meterWayCarBookingArrive" is not "1".
std::vector<GridColumn> ArrivalListColumns(bool bookings, bool cabinetColumns);
const std::vector<GridColumn> &InsideListColumns();
const std::vector<GridColumn> &VisitorListColumns();

QString ArrivalDisplayText(const QStringList &row, int col);
QString InsideDisplayText(const QStringList &row, int col);
QString VisitorDisplayText(const QStringList &row, int col);

// What the gate layout shows.
struct FactoryListVisibility {
    bool panel = false;         // RzPanel_ListTop
    bool arrivalTab = false;    // "未进厂车辆"
    bool visitorTab = false;    // "访客预约"
    bool visitorButton = false; // BtnVisitorBooking
    int activeTab = InsideList;
};
FactoryListVisibility FactoryListsVisibility(const TPWBaseLoadometer &archive, const MeterConfig &config);

// The list queries of one day.
TMeterBookingCar ArrivalBookingFilter(bool printedOnly, const QDate &today);
TMeterWayCar ArrivalWayCarFilter(const QDate &today);
TMeterAccessLog InsideFilter(const QString &enabledCarWay, const QString &enabledCarLog, const QDate &today);
TMeterVisitorBooking VisitorFilter(const QDate &today);

// Rows from data.list, with the row buttons and footers. `printSwitch` is
// the value of "meterBookingCarPrint".
void FillArrivalList(RecordGridModel &model, const nlohmann::json &list, const QString &printSwitch);
void FillInsideList(RecordGridModel &model, const nlohmann::json &list);
void FillVisitorList(RecordGridModel &model, const nlohmann::json &list);
// One blank row and the bare footer.
void ClearFactoryList(RecordGridModel &model, int list);

// What the lists work with; the main window hands it in.
struct FactoryListEnvironment {
    std::function<ApiContext()> api; // the session, device archive and remote configuration
    const StationSettings *settings = nullptr; // PW_LoginPwd
    std::function<void(const QString &)> messageLine; // the operator message log
    // Yes/No question before a manual entry or exit; empty: a message box.
    std::function<bool(const QString &question)> confirm;
    // The visitor entry window (TFrmAccessDriver_visitor), for a booking id
    // or for none (empty id).
    std::function<void(const QString &bookingId)> openVisitorEntry;
};

// RzPanel_ListTop with the page control RzPageControl1 and the grids
// AdvGrid1..3. In the weighing variant nothing is built or loaded and the
// panel stays hidden.
class FactoryVehicleLists : public QFrame {
    Q_OBJECT
public:
    static constexpr const char *kFormName = "FrmMain_publicWeight";

    FactoryVehicleLists(bool gateMode, FactoryListEnvironment env, QWidget *parent = nullptr);

    bool gateMode() const { return m_gateMode; }

    // The gate layout at start and on every reload: visibility, columns,
    // stored widths, then the shown lists are loaded.
    void ApplyGateLayout();
    // Reloads one list (0, 1 or 2).
    void RefreshFactoryList(int list);
    // The tab click: reloads the active list.
    void RzPageControl1Click();
    // Grid actions, by model row and column.
    void AdvGrid1ButtonClick(int row, int col);
    void AdvGrid2ButtonClick(int row, int col);
    void AdvGrid3DblClickCell(int row, int col);
    void BtnVisitorBookingClick();

    // Null in the weighing variant.
    QTabWidget *pageControl() const { return m_pages; }
    QTableView *grid(int list) const;
    RecordGridModel *model(int list) const;
    // " 访客预约 " for the main form's button bar (160 pixels right of
    // BtnList); null in the weighing variant.
    QPushButton *visitorBookingButton() const { return m_visitorButton; }
    static QString layoutName(int list);

private:
    void build();
    void rebuildColumns();
    void load(int list);
    void afterBusy();
    bool confirmed(const QString &question);
    void message(const QString &text);
    ApiContext api() const;

    bool m_gateMode;
    FactoryListEnvironment m_env;
    QTabWidget *m_pages = nullptr;
    std::array<QTableView *, 3> m_grids{};
    std::array<RecordGridModel *, 3> m_models{};
    QPointer<QPushButton> m_visitorButton;
    bool m_bookings = true; // the first list holds bookings, not waybills
    int m_busy = 0;
    bool m_layoutPending = false;
    std::array<bool, 3> m_refreshPending{};
};

} // namespace st
