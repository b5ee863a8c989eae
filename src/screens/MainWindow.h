#pragma once

#include <QMainWindow>

#include <functional>
#include <memory>

class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QFrame;
class QHBoxLayout;
class QVBoxLayout;

namespace st {

class FactoryVehicleLists;
struct FactoryListEnvironment;
class GateDialogs;
class Gates;
class LaneDocumentDialogs;
class ShiftTareDialogs;
struct RecordListEnvironment;
class Lanes;
class OperatorActions;
class SettingsDialogs;
class Station;

// The main form. A view over the Station: it shows the station's state and
// forwards the operator's actions; it decides nothing itself.
class TFrmMain_publicWeight : public QMainWindow {
    Q_OBJECT
public:
    explicit TFrmMain_publicWeight(Station &station, QWidget *parent = nullptr);
    ~TFrmMain_publicWeight() override;

    // Font of the lanes: 0 both, 1 Lane A, 2 Lane B.
    void ApplyFonts(int lanes);
    // Restores the window maximised and on top (a second start asks for it).
    void bringToFront();

    // Video panels: plate panels carPanel1..4, monitor panels monitorPanel1..6.
    QWidget *videoPanel(bool plateCamera, int screen) const;
    // "在线" / "离线" as the hint of the panel with this window id.
    void setPanelHint(quintptr panelId, bool online);
    // The lanes the panels show and the lane buttons act on.
    void attachLanes(Lanes &lanes);
    // The settings entry, the keys and the weighing layout; the window
    // supplies the settings dialogs.
    void attachOperatorActions(OperatorActions &actions);
    // What the record lists need from outside the window (the print
    // dispatch, the export, the session); asked each time a list opens.
    void setRecordListEnvironment(std::function<RecordListEnvironment()> make) { m_recordEnv = std::move(make); }
    // " 过磅列表 ": the weighing list after the operation password.
    void OpenWeighingList();
    // The weight log in tare mode ("皮重记录" of the shift tare windows).
    void OpenTareList(QWidget *parent);
    // Double click on edt_MachineCode: the version and maintenance screen.
    void OpenVersionWindow();
    // Focus on the admitted plate of Lane A, else on its recognised plate.
    void RestoreFocus();
    // The gate-post layout: the factory lists below the gates, the visitor
    // button, the gates' manual buttons and the gate keeper's windows. The
    // lists reload after every gate processing. After attachLanes.
    FactoryVehicleLists *attachGatePost(Gates &gates, FactoryListEnvironment env, GateDialogs *dialogs);
    FactoryVehicleLists *factoryLists() const { return m_factoryLists; }

signals:
    // A double click on a video panel (the camera test window opens).
    void videoPanelDoubleClicked(QWidget *panel);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    struct LaneWidgets {
        QLabel *caption = nullptr;
        QLineEdit *plate = nullptr;
        QLineEdit *recognised = nullptr; // edt_inputPlate / edt_outputPlate
        QLabel *status = nullptr;
        QLineEdit *idCard = nullptr;
        QLineEdit *weights[3] = {};
        QFrame *stability = nullptr; // Shape1 / Shape2
        QWidget *panel = nullptr;
        QLabel *weightText = nullptr;   // StaticText_AutoGetWeight / StaticText_AutoGetWeight2
        QLabel *netText = nullptr;      // StaticText_AutoRealWeight (Lane A)
        QLineEdit *externalCode = nullptr; // edt_externalCode_input / edt_externalCode_output
        QLineEdit *nfcNo = nullptr;        // edt_nfcNo_input / edt_nfcNo_output
        QPushButton *weigh = nullptr, *passwordWeigh = nullptr, *transfer = nullptr, *difference = nullptr;
        QPushButton *clear = nullptr, *driveOff = nullptr, *reprint = nullptr, *plateEntry = nullptr;
        QPushButton *idCardButton = nullptr, *externalCodeButton = nullptr;
        QPushButton *accessLog = nullptr; // BtnAccessLogA / BtnAccessLogB, gate post only
        QLabel *title = nullptr;
        QLabel *lights[2] = {nullptr, nullptr}; // the lane's traffic lights at its left and right end
    };
    QWidget *buildLane(int index);
    void refreshView();
    void refreshLanes();
    void refreshMemo();
    void refreshCurtains();
    void runLaneAction(int lane, QPushButton *button, const std::function<void()> &action);

    Station &m_station;
    Lanes *m_attached = nullptr;
    OperatorActions *m_actions = nullptr;
    std::unique_ptr<SettingsDialogs> m_dialogs;
    std::unique_ptr<LaneDocumentDialogs> m_documents;
    std::unique_ptr<ShiftTareDialogs> m_tareDialogs;
    std::function<RecordListEnvironment()> m_recordEnv;
    QVBoxLayout *m_root = nullptr;
    QHBoxLayout *m_top = nullptr;
    FactoryVehicleLists *m_factoryLists = nullptr;
    Gates *m_gates = nullptr;
    QPushButton *m_list = nullptr;
    QPushButton *m_tare = nullptr;
    QList<QWidget *> m_carPanels;
    QList<QWidget *> m_monitorPanels;
    LaneWidgets m_lanes[2];
    QLabel *m_machineCaption;
    QLabel *m_dutyEmployee;
    QLabel *m_waitPanel;
    QLabel *m_time;
    QPushButton *m_weightService;
    QPlainTextEdit *m_memo;
    QPushButton *m_close;
    QPushButton *m_refresh;
    QList<QPushButton *> m_lightButtons;
    QList<QFrame *> m_lightShapes;
    QList<QPushButton *> m_testButtons;
    QPushButton *m_lightTest;
    QList<QPushButton *> m_specialButtons;
    bool m_shownOnce = false;
};

} // namespace st
