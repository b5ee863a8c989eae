/*
 * Builds the main weighbridge window: a top bar, two lane panels, the video panels, a row of light
 * and curtain buttons, a wait panel and a message memo. Station signals drive refreshView,
 * refreshLanes and refreshMemo. After construction, attachLanes wires the lanes' buttons, document
 * dialogs and tare dialogs, and until then the lane buttons stay disabled and only the station's
 * LaneView is shown. attachGatePost adds the factory lists and access-log buttons, and
 * attachOperatorActions adds the settings dialogs and an application-wide key filter. Lane buttons
 * run through runLaneAction, which hides the button during its action and then refreshes the
 * lanes.
 */
#include "screens/MainWindow.h"

#include "backend/IotApi.h"
#include "core/Log.h"
#include "lanes/Gate.h"
#include "lanes/Lanes.h"
#include "screens/FactoryVehicleLists.h"
#include "screens/PictureWindows.h"
#include "lanes/OperatorActions.h"
#include "backend/DeviceArchive.h"
#include "core/StationSettings.h"
#include "screens/BackOfficeDialogs.h"
#include "screens/DeviceSettingsDialog.h"
#include "backend/BackendClient.h"
#include "screens/DocumentDialogs.h"
#include "screens/RecordLists.h"
#include "screens/ShiftTareWindows.h"
#include "screens/VersionWindow.h"
#include "screens/DutyEmployeeDialog.h"
#include "station/Station.h"
#include "station/StationConstants.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

namespace st {

namespace {

QFont uiFont(int pointSize)
{
    // The families form a fallback list, and the first one installed on the machine is used.
    QFont f;
    // The desktop font of the stations; the CJK fonts of Linux desktops stand in.
    f.setFamilies({QStringLiteral("微软雅黑"), QStringLiteral("Microsoft YaHei"), QStringLiteral("WenQuanYi Micro Hei"),
                   QStringLiteral("Noto Sans CJK SC")});
    f.setPointSize(pointSize);
    return f;
}

QPushButton *button(QWidget *parent, const char *name, const QString &text)
{
    auto *b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    return b;
}

// The first index is the lane (0 for A, 1 for B) and the second is one of that lane's three weight
// fields.
const char *const kWeightNames[2][3] = {{"Edt_weightValue", "Edt_weightValue2", "Edt_weightValue3"},
                                        {"Edt_weightValue11", "Edt_weightValue12", "Edt_weightValue13"}};

// The settings dialogs of this window.
class WindowSettingsDialogs : public SettingsDialogs {
public:
    WindowSettingsDialogs(Station &station, QWidget *parent)
        : m_station(station)
        , m_parent(parent)
    {
    }
    // The settings are written back only when the dialog both returns Accepted and reports
    // accepted(). Otherwise it returns false and the settings are untouched.
    bool systemSettings(StationSettings &settings, const QString &logoUrl) override
    {
        TFrmConfig_carCamera::Options o;
        o.doubleWeight = m_station.config().mainValue(QStringLiteral("doubleWeight"));
        o.logoUrl = logoUrl;
        o.gateMode = m_station.gateMode;
        TFrmConfig_carCamera dialog(o, m_parent);
        dialog.LoadFrom(settings);
        if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
            return false;
        dialog.StoreTo(settings);
        return true;
    }
    bool backOfficeSettings(StationSettings &settings) override
    {
        // The station's own archive when it has one; an unregistered
        // station starts from its machine code.
        TPWBaseLoadometer archive;
        // dynamic_cast gives null when the registration is of another type, and the archive then
        // stays default-constructed.
        if (auto *r = dynamic_cast<BackOfficeRegistration *>(m_station.registration()))
            archive = r->archive;
        if (archive.deviceId().trimmed().isEmpty())
            archive.deviceId() = settings.value(keys::MachineCode);
        TFrmConfig_publicWeight::Options o;
        o.gateMode = m_station.gateMode;
        TFrmConfig_publicWeight dialog(settings, archive, o, m_parent);
        return dialog.exec() == QDialog::Accepted && dialog.accepted();
    }
    // newAddress is written only when the dialog is accepted.
    bool backOfficeAddress(const QString &current, bool loginTest, QString &newAddress) override
    {
        TFrmWeightUrl::Options o;
        o.current = current;
        o.loginTest = loginTest;
        TFrmWeightUrl dialog(m_station.settings(), o, m_parent);
        if (dialog.exec() != QDialog::Accepted || !dialog.accepted())
            return false;
        newAddress = dialog.newAddress();
        return true;
    }
    bool dutyEmployee(StationSettings &settings) override
    {
        // The dialog receives a function that it can call for the employee list, rather than the
        // list itself.
        TFrmDutyEmployee dialog(settings, [] { return QueryDutyEmployees(ApiContext{}, TBaseEmployee{}, 1, 50); },
                                m_parent);
        // Only the dialog's result is reported; the settings are passed to the dialog by
        // reference.
        return dialog.exec() == QDialog::Accepted;
    }

private:
    Station &m_station;
    QWidget *m_parent;
};

} // namespace

TFrmMain_publicWeight::~TFrmMain_publicWeight() = default;

TFrmMain_publicWeight::TFrmMain_publicWeight(Station &station, QWidget *parent)
    : QMainWindow(parent)
    , m_station(station)
{
    setObjectName(MainFormName);
    setWindowTitle(ApplicationName);
    setWindowIconText(ApplicationTitle);

    auto *central = new QWidget(this);
    auto *root = new QVBoxLayout(central);
    // The root and top layouts are kept so that attachGatePost can insert widgets into them later.
    m_root = root;

    auto *top = new QHBoxLayout;
    m_top = top;
    m_machineCaption = new QLabel(central);
    m_machineCaption->setObjectName(QStringLiteral("edt_MachineCode"));
    m_dutyEmployee = new QLabel(central);
    m_dutyEmployee->setObjectName(QStringLiteral("edt_dutyEmployeeName"));
    m_time = new QLabel(central);
    m_time->setObjectName(QStringLiteral("edt_time"));
    m_weightService = button(central, "BtnWeightService", QStringLiteral("重启地磅"));
    m_refresh = button(central, "BtnRefresh", QStringLiteral(" 刷 新 "));
    m_list = button(central, "BtnList", QStringLiteral(" 过磅列表 "));
    // The list and tare buttons stay hidden until refreshLanes applies the lanes' layout.
    m_list->setVisible(false);
    m_tare = button(central, "BtnTareWeightA", QStringLiteral(" 空车过皮 "));
    m_tare->setVisible(false);
    // These filters bring double clicks on the duty employee and the clock to eventFilter.
    m_dutyEmployee->installEventFilter(this);
    m_time->installEventFilter(this);
    m_close = button(central, "BtnClose", QStringLiteral(" 退  出 "));
    top->addWidget(m_machineCaption, 1);
    top->addWidget(m_dutyEmployee);
    top->addWidget(m_time);
    top->addWidget(m_list);
    top->addWidget(m_tare);
    top->addWidget(m_weightService);
    top->addWidget(m_refresh);
    top->addWidget(m_close);
    root->addLayout(top);

    auto *lanes = new QHBoxLayout;
    lanes->setObjectName(QStringLiteral("midPanel"));
    // buildLane(0) builds Lane A and buildLane(1) builds Lane B. The index selects the object
    // names and the row of kWeightNames.
    lanes->addWidget(buildLane(0), 1);
    lanes->addWidget(buildLane(1), 1);
    root->addLayout(lanes, 1);

    // Live video of the plate and monitoring cameras; a panel is a native
    // window the camera backends draw into.
    auto *videos = new QHBoxLayout;
    auto addPanel = [&](const QString &name, QList<QWidget *> &list) {
        auto *p = new QFrame(central);
        p->setObjectName(name);
        // A native window gives each panel its own window id, which setPanelHint matches through
        // internalWinId.
        p->setAttribute(Qt::WA_NativeWindow);
        p->setMinimumSize(120, 68);
        p->setFrameShape(QFrame::Box);
        p->setStyleSheet(QStringLiteral("background: #202020"));
        // The tooltip reads offline until setPanelHint reports the panel online.
        p->setToolTip(QStringLiteral("离线"));
        p->installEventFilter(this);
        videos->addWidget(p, 1);
        list << p;
    };
    // There are four plate-camera panels followed by six monitor panels. videoPanel's 1-based
    // screen numbers index these two lists.
    for (int i = 1; i <= 4; ++i)
        addPanel(QStringLiteral("carPanel%1").arg(i), m_carPanels);
    for (int i = 1; i <= 6; ++i)
        addPanel(QStringLiteral("monitorPanel%1").arg(i), m_monitorPanels);
    root->addLayout(videos);

    auto *lights = new QHBoxLayout;
    const QStringList lightTexts = {QStringLiteral("A光1"), QStringLiteral("A光2"), QStringLiteral("B光3"),
                                    QStringLiteral("B光4")};
    for (int i = 0; i < 4; ++i) {
        // The buttons are named BtnG1 to BtnG4. Indexes 0 and 1 belong to Lane A and 2 and 3 to
        // Lane B, as refreshCurtains and attachLanes assume with i / 2 and i % 2.
        auto *b = button(central, QStringLiteral("BtnG%1").arg(i + 1).toLatin1().constData(), lightTexts.at(i));
        auto *shape = new QFrame(central);
        shape->setObjectName(QStringLiteral("ShapeG%1").arg(i + 1));
        shape->setFixedSize(18, 18);
        shape->setFrameShape(QFrame::Box);
        lights->addWidget(b);
        lights->addWidget(shape);
        m_lightButtons << b;
        m_lightShapes << shape;
    }
    m_lightTest = button(central, "BtnG", QStringLiteral("测试灯"));
    lights->addWidget(m_lightTest);
    // Test button 0 enters manual weight on Lane A and button 1 on Lane B.
    m_testButtons << button(central, "BtnTestA", QStringLiteral("地A"))
                  << button(central, "BtnTestB", QStringLiteral("地B"));
    for (auto *b : m_testButtons)
        lights->addWidget(b);
    // The names and texts pair by index. attachLanes connects only BtnRepeat.
    const char *special[] = {"BtnNFC", "BtnBaseClassWeigh", "BtnNFCShip", "BtnNFCCheck", "BtnShipOutside2", "BtnRepeat"};
    const QStringList specialTexts = {QStringLiteral("内转刷卡"), QStringLiteral("班组过磅"),
                                      QStringLiteral("船刷卡"),   QStringLiteral("解绑收料"),
                                      QStringLiteral("外船过磅"), QStringLiteral("重车复磅")};
    for (int i = 0; i < 6; ++i) {
        auto *b = button(central, special[i], specialTexts.at(i));
        lights->addWidget(b);
        m_specialButtons << b;
    }
    lights->addStretch(1);
    root->addLayout(lights);

    m_waitPanel = new QLabel(central);
    m_waitPanel->setObjectName(QStringLiteral("msgPanel"));
    m_waitPanel->setAlignment(Qt::AlignCenter);
    m_waitPanel->setFrameShape(QFrame::Panel);
    root->addWidget(m_waitPanel);

    m_memo = new QPlainTextEdit(central);
    m_memo->setObjectName(QStringLiteral("edt_memo"));
    m_memo->setReadOnly(true);
    // The memo keeps at most 600 lines; refreshMemo replaces its whole text on every change.
    m_memo->setMaximumBlockCount(600);
    m_memo->installEventFilter(this);
    root->addWidget(m_memo);

    setCentralWidget(central);

    connect(&m_station, &Station::viewChanged, this, &TFrmMain_publicWeight::refreshView);
    connect(&m_station, &Station::lanesChanged, this, &TFrmMain_publicWeight::refreshLanes);
    connect(&m_station.messages(), &MessageLog::changed, this, &TFrmMain_publicWeight::refreshMemo);
    // The window closes only when the station agrees, and closeEvent checks the station again for
    // every other way of closing.
    connect(m_close, &QPushButton::clicked, this, [this] {
        if (m_station.CloseRequested())
            close();
    });
    connect(m_testButtons[0], &QPushButton::clicked, this, [this] { m_station.EnterManualWeight(0); });
    connect(m_testButtons[1], &QPushButton::clicked, this, [this] { m_station.EnterManualWeight(1); });
    connect(m_weightService, &QPushButton::clicked, this, [this] { m_station.RestartWeightService(); });
    connect(m_refresh, &QPushButton::clicked, this, [this] {
        // The refresh button is hidden while Refresh runs, so it cannot be pressed twice.
        m_refresh->setVisible(false);
        m_station.Refresh();
        m_refresh->setVisible(true);
    });

    // ApplyFonts(0) covers both lanes and every button. The three refreshes show the station's
    // state before any signal arrives.
    ApplyFonts(0);
    refreshView();
    refreshLanes();
    refreshMemo();
}

QWidget *TFrmMain_publicWeight::buildLane(int index)
{
    const bool a = index == 0;
    // The panel's widgets are stored in m_lanes[index], which every later method reads.
    LaneWidgets &w = m_lanes[index];
    auto *panel = new QFrame(this);
    panel->setObjectName(a ? QStringLiteral("PanelA") : QStringLiteral("PanelB"));
    panel->setFrameShape(QFrame::StyledPanel);
    auto *g = new QGridLayout(panel);
    w.panel = panel;
    w.caption = new QLabel(panel);
    w.caption->setObjectName(a ? QStringLiteral("lbl_inputCaption") : QStringLiteral("lbl_outputCaption"));
    w.plate = new QLineEdit(panel);
    w.plate->setObjectName(a ? QStringLiteral("edt_carNo_input") : QStringLiteral("edt_carNo_output"));
    w.recognised = new QLineEdit(panel);
    w.recognised->setObjectName(a ? QStringLiteral("edt_inputPlate") : QStringLiteral("edt_outputPlate"));
    w.recognised->setReadOnly(true);
    w.status = new QLabel(panel);
    w.status->setObjectName(a ? QStringLiteral("lbl_inputPlate") : QStringLiteral("lbl_outputPlate"));
    w.idCard = new QLineEdit(panel);
    w.idCard->setObjectName(a ? QStringLiteral("edt_idcard_input") : QStringLiteral("edt_idcard_output"));
    w.title = new QLabel(a ? QStringLiteral("地磅A") : QStringLiteral("地磅B"), panel);
    g->addWidget(w.title, 0, 0);
    g->addWidget(w.caption, 0, 1);
    g->addWidget(new QLabel(QStringLiteral("车牌"), panel), 1, 0);
    g->addWidget(w.plate, 1, 1);
    g->addWidget(new QLabel(QStringLiteral("识别"), panel), 2, 0);
    g->addWidget(w.recognised, 2, 1);
    g->addWidget(new QLabel(QStringLiteral("状态"), panel), 3, 0);
    g->addWidget(w.status, 3, 1);
    g->addWidget(new QLabel(QStringLiteral("身份证"), panel), 4, 0);
    g->addWidget(w.idCard, 4, 1);
    auto *weights = new QHBoxLayout;
    for (int i = 0; i < 3; ++i) {
        w.weights[i] = new QLineEdit(panel);
        w.weights[i]->setObjectName(QLatin1String(kWeightNames[index][i]));
        w.weights[i]->setReadOnly(true);
        w.weights[i]->setAlignment(Qt::AlignRight);
        // The first weight field stretches twice as wide as the other two.
        weights->addWidget(w.weights[i], i == 0 ? 2 : 1);
    }
    w.stability = new QFrame(panel);
    w.stability->setObjectName(a ? QStringLiteral("Shape1") : QStringLiteral("Shape2"));
    w.stability->setFixedSize(22, 22);
    w.stability->setFrameShape(QFrame::Box);
    w.stability->setAutoFillBackground(true);
    weights->addWidget(w.stability);
    g->addWidget(new QLabel(QStringLiteral("重量"), panel), 5, 0);
    g->addLayout(weights, 5, 1);

    w.weightText = new QLabel(panel);
    w.weightText->setObjectName(a ? QStringLiteral("StaticText_AutoGetWeight") : QStringLiteral("StaticText_AutoGetWeight2"));
    w.weightText->setFont(uiFont(28));
    g->addWidget(w.weightText, 6, 0, 1, 2);
    // Only Lane A gets a net-weight label; refreshLanes skips it for a lane without one.
    if (a) {
        w.netText = new QLabel(QStringLiteral("净 35.78 吨 "), panel);
        w.netText->setObjectName(QStringLiteral("StaticText_AutoRealWeight"));
        w.netText->setVisible(false);
        g->addWidget(w.netText, 7, 0, 1, 2);
    }
    w.externalCode = new QLineEdit(panel);
    w.externalCode->setObjectName(a ? QStringLiteral("edt_externalCode_input") : QStringLiteral("edt_externalCode_output"));
    w.externalCode->setReadOnly(true);
    g->addWidget(w.externalCode, 8, 1);
    w.nfcNo = new QLineEdit(panel);
    w.nfcNo->setObjectName(a ? QStringLiteral("edt_nfcNo_input") : QStringLiteral("edt_nfcNo_output"));
    w.nfcNo->setReadOnly(true);
    w.nfcNo->setPlaceholderText(QStringLiteral("凭证"));
    g->addWidget(w.nfcNo, 8, 0);

    // The lane's traffic lights, left and right end.
    auto *lightRow = new QHBoxLayout;
    for (int i = 0; i < 2; ++i) {
        w.lights[i] = new QLabel(panel);
        w.lights[i]->setObjectName(a ? (i == 0 ? QStringLiteral("aLeftImage") : QStringLiteral("aRightImage"))
                                     : (i == 0 ? QStringLiteral("bLeftImage") : QStringLiteral("bRightImage")));
        w.lights[i]->setFixedSize(22, 22);
        w.lights[i]->setFrameShape(QFrame::Box);
        w.lights[i]->setAutoFillBackground(true);
        lightRow->addWidget(w.lights[i]);
    }
    lightRow->addStretch(1);
    g->addLayout(lightRow, 9, 0, 1, 2);

    auto *buttons = new QGridLayout;
    // laneButton picks the A or B object name by lane and places the button in the lane's button
    // grid at the given row and column.
    auto laneButton = [&](const char *nameA, const char *nameB, const QString &text, int row, int col) {
        auto *b = button(panel, a ? nameA : nameB, text);
        buttons->addWidget(b, row, col);
        return b;
    };
    w.weigh = laneButton("BtnWeightA", "BtnWeightB", QStringLiteral(" 称重"), 0, 0);
    w.passwordWeigh = laneButton("BtnWeightPasswordA", "BtnWeightPasswordB", QStringLiteral("密码"), 0, 1);
    w.transfer = laneButton("BtnInsideTempA", "BtnInsideTempB", QStringLiteral("内部中转"), 0, 2);
    w.difference = laneButton("BtnOverWeightA", "BtnOverWeightB", QStringLiteral("磅差申请"), 0, 3);
    w.plateEntry = laneButton("BtnCarInput", "BtnCarOutput", QStringLiteral("车牌"), 1, 0);
    w.clear = laneButton("BtnClearA", "BtnClearB", QStringLiteral("清"), 1, 1);
    w.driveOff = laneButton("BtnDownA", "BtnDownB", a ? QStringLiteral(" 下磅") : QStringLiteral("下磅"), 1, 2);
    w.reprint = laneButton("BtnPrintBDA", "BtnPrintBDB", QStringLiteral(" 补打"), 1, 3);
    w.idCardButton = laneButton("BtnIdcardA", "BtnIdcardB", QStringLiteral("证"), 2, 0);
    w.externalCodeButton = laneButton("BtnExternalCodeA", "BtnExternalCodeB", QStringLiteral("运"), 2, 1);
    w.accessLog = laneButton("BtnAccessLogA", "BtnAccessLogB", QStringLiteral(" 手动放行"), 2, 2);
    w.accessLog->setVisible(false);
    if (!a) {
        // "图": the picture of Lane B's last recognised plate.
        QPushButton *picture = laneButton("", "BtnOutputPlate", QStringLiteral("图"), 2, 3);
        connect(picture, &QPushButton::clicked, this, [this] {
            if (m_attached)
                ShowRecognisedPlatePicture(m_attached->b().model().recognised.plate,
                                           m_attached->b().model().recognised.plateImage, this);
        });
    }
    // The buttons stay disabled until attachLanes enables and connects them. The access-log button
    // is enabled by attachGatePost instead.
    for (QPushButton *b : {w.weigh, w.passwordWeigh, w.transfer, w.difference, w.plateEntry, w.clear, w.driveOff,
                           w.reprint, w.idCardButton, w.externalCodeButton, w.accessLog})
        b->setEnabled(false); // until lanes are attached
    // These three stay hidden until refreshLanes reads the lane's model and layout.
    w.transfer->setVisible(false);
    w.difference->setVisible(false);
    w.passwordWeigh->setVisible(false);
    g->addLayout(buttons, 10, 0, 1, 2);
    g->setRowStretch(11, 1);
    return panel;
}

// lanes is 0 for both lanes, 1 for Lane A only and 2 for Lane B only. The fonts of the buttons and
// the memo are reset only for 0. For example, ApplyFonts(2) skips i = 0 and touches no buttons.
void TFrmMain_publicWeight::ApplyFonts(int lanes)
{
    for (int i = 0; i < 2; ++i) {
        if (lanes != 0 && lanes != i + 1)
            continue;
        m_lanes[i].plate->setFont(uiFont(15));
        m_lanes[i].idCard->setFont(uiFont(12));
        m_lanes[i].weights[0]->setFont(uiFont(15));
    }
    if (lanes == 0) {
        for (auto *b : findChildren<QPushButton *>())
            b->setFont(uiFont(12));
        m_memo->setFont(uiFont(12));
    }
}

void TFrmMain_publicWeight::refreshView()
{
    const StationView &v = m_station.view();
    m_machineCaption->setText(v.machineCaption);
    m_dutyEmployee->setVisible(v.dutyEmployeeVisible);
    m_dutyEmployee->setText(v.dutyEmployeeText);
    m_waitPanel->setVisible(v.waitPanelVisible);
    m_waitPanel->setText(v.waitPanelText);
    // Test button A appears when either flag is set, while test button B needs testButtonsVisible.
    m_testButtons[0]->setVisible(v.testButtonsVisible || v.testButtonAForced);
    m_testButtons[1]->setVisible(v.testButtonsVisible);
    m_lightTest->setVisible(v.lightTestVisible);
    for (auto *b : m_lightButtons) {
        b->setVisible(v.lightButtonsVisible);
        // Each view refresh resets the light buttons to black; refreshCurtains is what gives them
        // curtain colours.
        b->setStyleSheet(QStringLiteral("color: black;"));
    }
    for (auto *s : m_lightShapes)
        s->setVisible(v.lightShapesVisible);
    for (auto *b : m_specialButtons)
        b->setVisible(v.specialFlowButtonsVisible);
    m_time->setText(v.timeText);
    m_weightService->setVisible(v.weightServiceButtonVisible);
}

void TFrmMain_publicWeight::refreshLanes()
{
    for (int i = 0; i < 2; ++i) {
        const LaneView &l = m_station.lane(i);
        LaneWidgets &w = m_lanes[i];
        w.caption->setText(l.caption);
        // setText moves the caret to the end, so a field is rewritten only when its text differs,
        // which leaves the operator's typing undisturbed.
        if (w.plate->text() != l.plate)
            w.plate->setText(l.plate);
        if (w.recognised->text() != l.recognisedPlate)
            w.recognised->setText(l.recognisedPlate);
        w.status->setText(l.status);
        if (w.idCard->text() != l.idCard)
            w.idCard->setText(l.idCard);
        for (int k = 0; k < 3; ++k)
            w.weights[k]->setText(l.weights[k]);
        // The light only shows the lane's stability: lime steady, yellow not.
        QPalette pal = w.stability->palette();
        pal.setColor(QPalette::Window, l.stable ? QColor(0x00, 0xFF, 0x00) : QColor(0xFF, 0xFF, 0x00));
        w.stability->setPalette(pal);
        w.stability->setProperty("stable", l.stable);
        // Without attached lanes, only the station's LaneView is shown.
        if (!m_attached)
            continue;
        const Lane &lane = m_attached->lane(i);
        const LaneModel &m = lane.model();
        const Lanes::Layout &layout = m_attached->layout();
        // Of the two lane panels, only Lane B's is hidden by the layout.
        if (i == 1)
            w.panel->setVisible(layout.laneBVisible);
        const bool idCard = i == 0 ? layout.idCardA : layout.idCardB;
        const bool waybill = i == 0 ? layout.waybillA : layout.waybillB;
        w.idCard->setVisible(idCard);
        w.idCardButton->setVisible(idCard);
        w.externalCode->setVisible(waybill);
        w.externalCodeButton->setVisible(waybill);
        w.nfcNo->setVisible(waybill);
        w.reprint->setVisible(layout.reprint);
        w.passwordWeigh->setVisible(layout.passwordWeighing);
        if (i == 0) {
            m_list->setVisible(layout.listButton);
            m_tare->setVisible(layout.tareButton);
        }
        // Once lanes are attached, the lane model overrides the status, plate, recognised plate
        // and ID card written from the LaneView above.
        w.status->setText(StatusText(m.status));
        if (w.plate->text() != m.admittedPlate)
            w.plate->setText(m.admittedPlate);
        if (w.recognised->text() != m.recognised.plate)
            w.recognised->setText(m.recognised.plate);
        if (w.idCard->text() != m.idCard)
            w.idCard->setText(m.idCard);
        w.externalCode->setText(m.externalCode);
        w.nfcNo->setText(m.nfcNo);
        w.weightText->setText(lane.ScreenWeightText());
        if (w.netText) {
            const QString net = lane.NetWeightText();
            w.netText->setVisible(!net.isEmpty());
            if (!net.isEmpty())
                w.netText->setText(net);
        }
        w.transfer->setVisible(m.insideTempButton);
        w.difference->setVisible(m.overWeightButton);
        w.driveOff->setStyleSheet(m.driveOffSucceeded ? QStringLiteral("color: red;") : QStringLiteral("color: blue;"));
        // The states are indexed 2 × lane + side, so Lane B's right light is index 3. A state of 2
        // paints green, 1 paints red, and any other value paints gray.
        const std::array<int, 4> &states = m_attached->out().lightStates();
        for (int k = 0; k < 2; ++k) {
            const int state = states[size_t(2 * i + k)];
            QPalette lp = w.lights[k]->palette();
            lp.setColor(QPalette::Window, state == 2 ? QColor(Qt::green) : state == 1 ? QColor(Qt::red) : QColor(Qt::gray));
            w.lights[k]->setPalette(lp);
            w.lights[k]->setProperty("light", state);
        }
    }
}

void TFrmMain_publicWeight::attachLanes(Lanes &lanes)
{
    m_attached = &lanes;
    for (int i = 0; i < 2; ++i) {
        Lane &lane = lanes.lane(i);
        LaneWidgets &w = m_lanes[i];
        // Each lane's table of buttons and actions. The actions hold the Lane by reference, so the
        // Lanes object must outlive this window's connections.
        const struct {
            QPushButton *button;
            std::function<void()> action;
        } actions[] = {
            {w.weigh, [&lane] { lane.WeighButton(); }},
            {w.passwordWeigh, [&lane] { lane.PasswordWeighButton(); }},
            {w.transfer, [&lane] { lane.TransferButton(); }},
            {w.difference, [&lane] { lane.DifferenceButton(); }},
            {w.plateEntry, [&lane] { lane.EnterPlate(); }},
            {w.clear, [&lane] { lane.ClearButton(); }},
            {w.driveOff, [&lane] { lane.DriveOff(); }},
            {w.reprint, [&lane] { lane.ReprintButton(); }},
            {w.idCardButton, [&lane] { lane.IdCardButton(); }},
            {w.externalCodeButton, [&lane] { lane.ExternalCodeButton(); }},
        };
        for (const auto &a : actions) {
            a.button->setEnabled(true);
            // Every call adds connections, so attachLanes is to be called once per window.
            connect(a.button, &QPushButton::clicked, this,
                    [this, i, b = a.button, act = a.action] { runLaneAction(i, b, act); });
        }
        connect(&lane, &Lane::changed, this, &TFrmMain_publicWeight::refreshLanes);
        // Enter in the recognised-plate field: the plate arrives again.
        connect(w.recognised, &QLineEdit::returnPressed, this,
                [this, i, b = w.weigh, &lane] { runLaneAction(i, b, [&lane] { lane.EnterRecognised(); }); });
        // The filter lets a double click on the recognised plate ask for a voucher at a gate post.
        w.recognised->installEventFilter(this);
    }
    // The waybill and voucher dialogs, and the weigh button an accepted document presses.
    m_documents = std::make_unique<WindowDocumentDialogs>(this, [&lanes] { return lanes.env().backOffice.context(); });
    lanes.env().documentDialogs = m_documents.get();
    // Lane 0 asks about Lane A and any other value about Lane B. isHidden is also true while
    // runLaneAction has the button hidden.
    lanes.env().weighButtonShown = [this](int lane) { return !m_lanes[lane == 0 ? 0 : 1].weigh->isHidden(); };
    // The filter lets a double click on Lane A's voucher field open the voucher dialog.
    m_lanes[0].nfcNo->installEventFilter(this);
    // " 空车过皮 ": the shift tare of the truck on Lane A.
    m_tareDialogs = std::make_unique<ShiftTareDialogs>(lanes, this, [this](QWidget *parent) { OpenTareList(parent); });
    m_tareDialogs->tareButton = m_tare;
    m_tareDialogs->plateField = m_lanes[0].plate;
    // m_attached is already set at the top of this method, so the tare click can dereference it.
    connect(m_tare, &QPushButton::clicked, this, [this] { BtnTareWeightAClick(*m_attached, *m_tareDialogs); });
    connect(m_list, &QPushButton::clicked, this, &TFrmMain_publicWeight::OpenWeighingList);
    m_machineCaption->installEventFilter(this);
    // The loaded-truck re-weigh.
    for (QPushButton *b : std::as_const(m_specialButtons)) {
        if (b->objectName() != QLatin1String("BtnRepeat"))
            continue;
        connect(b, &QPushButton::clicked, this,
                [this, b] { runLaneAction(0, b, [this] { m_attached->a().RepeatWeigh(); }); });
    }
    connect(&lanes, &Lanes::curtainsChanged, this, &TFrmMain_publicWeight::refreshCurtains);
    connect(&lanes, &Lanes::layoutChanged, this, &TFrmMain_publicWeight::refreshLanes);
    // Light button i tests the curtain of lane i / 2, the left one when i is even. For example, i
    // = 3 tests Lane B's right curtain.
    for (int i = 0; i < 4; ++i) {
        connect(m_lightButtons[i], &QPushButton::clicked, this, [this, i] {
            m_attached->lane(i / 2).TestCurtain(i % 2 == 0 ? Side::Left : Side::Right);
            refreshCurtains();
        });
    }
    refreshLanes();
    refreshCurtains();
}

FactoryVehicleLists *TFrmMain_publicWeight::attachGatePost(Gates &gates, FactoryListEnvironment env,
                                                           GateDialogs *dialogs)
{
    // A second call returns the existing lists and ignores its arguments.
    if (m_factoryLists)
        return m_factoryLists;
    m_gates = &gates;
    auto *central = centralWidget();
    m_factoryLists = new FactoryVehicleLists(true, std::move(env), central);
    // The lists take the lower half, below the gates.
    m_root->insertWidget(2, m_factoryLists, 1);
    if (QPushButton *visitor = m_factoryLists->visitorBookingButton()) {
        // The visitor button is reparented to the central widget and placed right after the list
        // button in the top bar.
        visitor->setParent(central);
        m_top->insertWidget(m_top->indexOf(m_list) + 1, visitor);
    }
    for (int i = 0; i < 2; ++i) {
        LaneWidgets &w = m_lanes[i];
        w.title->setText(i == 0 ? QStringLiteral("门岗A") : QStringLiteral("门岗B"));
        w.accessLog->setVisible(true);
        w.accessLog->setEnabled(true);
        connect(w.accessLog, &QPushButton::clicked, this,
                [this, i, b = w.accessLog] { runLaneAction(i, b, [this, i] { m_gates->gate(i).LaneButton(); }); });
    }
    FactoryVehicleLists *lists = m_factoryLists;
    // The gates refresh a factory list by its index. The lists are owned by the central widget,
    // which outlives the gates' callback only if the window does.
    gates.wire(dialogs, [lists](int list) { lists->RefreshFactoryList(list); });
    lists->ApplyGateLayout();
    return lists;
}

void TFrmMain_publicWeight::attachOperatorActions(OperatorActions &actions)
{
    m_actions = &actions;
    m_dialogs = std::make_unique<WindowSettingsDialogs>(m_station, this);
    actions.setDialogs(m_dialogs.get());
    connect(&actions, &OperatorActions::restoreFocus, this, &TFrmMain_publicWeight::RestoreFocus);
    // A refresh request clicks the refresh button, so the same hiding applies to it.
    connect(&actions, &OperatorActions::refreshRequested, m_refresh, &QPushButton::click);
    connect(&actions, &OperatorActions::reprintRequested, this, [this](int lane) {
        // Reprint requests are ignored until lanes are attached.
        if (m_attached)
            runLaneAction(lane, m_lanes[lane].reprint, [this, lane] { m_attached->lane(lane).ReprintButton(); });
    });
    // Every key of the window reaches the station's keys first.
    qApp->installEventFilter(this);
}

void TFrmMain_publicWeight::OpenWeighingList()
{
    // The list opens only when a record environment is set and the operation password is given.
    if (!m_recordEnv || !m_station.AskOperationPassword(m_station.operatePasswordDigest))
        return;
    TFrmBaseWeightList_AFC list(m_recordEnv(), this);
    list.exec();
    RestoreFocus();
}

void TFrmMain_publicWeight::OpenTareList(QWidget *parent)
{
    if (!m_recordEnv)
        return;
    // The tare list opens over the given parent, or over this window when there is none.
    TFrmMeterWeightRecordList list(m_recordEnv(), parent ? parent : this);
    list.mode = WeightLogMode::Tare;
    list.exec();
}

void TFrmMain_publicWeight::OpenVersionWindow()
{
    VersionContext context;
    context.currentVersion = BuildVersion;
    context.programTag = ProgramTag;
    context.startTime = m_station.startTime;
    context.platformUrl = backend().platformUrl;
    context.download = m_station.config().item(QStringLiteral("Download"));
    if (auto *r = dynamic_cast<BackOfficeRegistration *>(m_station.registration()))
        context.archive = r->archive;
    context.operatePasswordDigest = &m_station.operatePasswordDigest;
    context.askOperationPassword = [this] { return m_station.AskOperationPassword(m_station.operatePasswordDigest); };
    FillVersionDefaults(context, this);
    TFrmVersion version(context, this);
    version.exec();
    // Ending the program goes through close(), and closeEvent may still refuse it.
    if (version.endProgram()) {
        close();
        return;
    }
    RestoreFocus();
    if (!m_actions)
        return;
    // The two result codes open settings only when operator actions are attached.
    if (version.resultCode() == TFrmVersion::OpenDeviceSettings)
        m_actions->EnterSettings(OperatorActions::SystemSettings);
    else if (version.resultCode() == TFrmVersion::OpenAddressSettings)
        m_actions->EnterSettings(OperatorActions::BackOfficeAddress);
}

// Lane A's plate field takes focus when it is visible; otherwise its recognised field does, and if
// neither is visible the focus stays where it is.
void TFrmMain_publicWeight::RestoreFocus()
{
    LaneWidgets &a = m_lanes[0];
    if (a.panel->isVisible() && a.plate->isVisible())
        a.plate->setFocus();
    else if (a.panel->isVisible() && a.recognised->isVisible())
        a.recognised->setFocus();
}

void TFrmMain_publicWeight::runLaneAction(int, QPushButton *button, const std::function<void()> &action)
{
    // The button is away while its action runs, so it cannot be pressed twice.
    button->setVisible(false);
    // A std::exception is logged and swallowed, so the button always reappears and the lanes
    // refresh. Exceptions of other types are not caught here.
    try {
        action();
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("按钮操作失败 ") + QString::fromLocal8Bit(e.what()));
    }
    button->setVisible(true);
    refreshLanes();
}

void TFrmMain_publicWeight::refreshCurtains()
{
    if (!m_attached)
        return;
    // Curtains 0 to 3 map onto light buttons 0 to 3.
    for (int i = 0; i < 4; ++i) {
        const Curtain &c = m_attached->curtains[size_t(i)];
        // Broken now: red; seen broken since the reset: blue; else black.
        const QString colour = c.current ? QStringLiteral("red") : c.latched ? QStringLiteral("blue")
                                                                           : QStringLiteral("black");
        m_lightButtons[i]->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
        m_lightButtons[i]->setProperty("curtain", colour);
        // The square appears only while a curtain is broken or has been seen broken.
        m_lightShapes[i]->setVisible(c.current || c.latched);
        m_lightShapes[i]->setStyleSheet(QStringLiteral("background: %1;").arg(colour));
    }
}

void TFrmMain_publicWeight::refreshMemo()
{
    // The whole memo is rebuilt from the station's lines on every change.
    m_memo->setPlainText(m_station.messages().lines().join(QLatin1Char('\n')));
}

void TFrmMain_publicWeight::bringToFront()
{
    Log::LogDebug(QStringLiteral("再次启动程序,恢复主窗口"));
    // Minimising and then maximising brings the window out of its minimised state before it is
    // raised.
    showMinimized();
    showMaximized();
    raise();
    activateWindow();
}

void TFrmMain_publicWeight::closeEvent(QCloseEvent *event)
{
    // This check covers every way of closing: BtnClose, the version window and the window manager.
    if (!m_station.closeAllowed()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
}

QWidget *TFrmMain_publicWeight::videoPanel(bool plateCamera, int screen) const
{
    const QList<QWidget *> &panels = plateCamera ? m_carPanels : m_monitorPanels;
    // screen is 1-based and anything out of range gives null. For example, plate-camera screen 5
    // gives null, because there are four panels.
    return screen >= 1 && screen <= panels.size() ? panels.at(screen - 1) : nullptr;
}

void TFrmMain_publicWeight::setPanelHint(quintptr panelId, bool online)
{
    // Every panel whose native id matches is updated.
    for (const QList<QWidget *> *list : {&m_carPanels, &m_monitorPanels})
        for (QWidget *p : *list)
            if (p->internalWinId() == panelId)
                p->setToolTip(online ? QStringLiteral("在线") : QStringLiteral("离线"));
}

bool TFrmMain_publicWeight::eventFilter(QObject *watched, QEvent *event)
{
    // Keys are handled only once actions are attached. The application-wide filter sees every
    // object, so widgets of other windows are skipped.
    if (event->type() == QEvent::KeyPress && m_actions) {
        auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this) {
            auto *key = static_cast<QKeyEvent *>(event);
            // In the memo, Backspace, Delete or "." clears the message log.
            if (watched == m_memo &&
                (key->key() == Qt::Key_Backspace || key->key() == Qt::Key_Delete || key->text() == QLatin1String("."))) {
                m_station.messages().Clear();
                m_memo->setFocus();
                return true;
            }
            // Function keys and Ctrl chords are the station's and end here;
            // a plain letter also reaches its field, and a key that field
            // leaves passes up the parents: it is taken where it was typed.
            const bool chord = (key->modifiers() & Qt::ControlModifier) || key->key() == Qt::Key_F5;
            QWidget *typedIn = QApplication::focusWidget() ? QApplication::focusWidget() : this;
            if (chord || widget == typedIn) {
                try {
                    if (m_actions->HandleKey(key->key(), key->modifiers()) && chord)
                        return true;
                } catch (...) {
                    // a key never brings the window down
                }
            }
        }
    }
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == m_dutyEmployee && m_actions) {
            m_actions->EnterSettings(OperatorActions::DutyEmployee);
            return true;
        }
        if (watched == m_machineCaption) {
            OpenVersionWindow();
            return true;
        }
        // The voucher dialog: the voucher field of Lane A at a weighbridge,
        // the recognised plates at a gate post.
        if (m_attached && !m_gates && watched == m_lanes[0].nfcNo) {
            m_attached->a().AskVoucher();
            return true;
        }
        for (int i = 0; i < 2 && m_attached && m_gates; ++i) {
            if (watched == m_lanes[i].recognised) {
                m_attached->lane(i).AskVoucher();
                return true;
            }
        }
        if (watched == m_time && m_actions) {
            m_actions->ClockDoubleClicked();
            return true;
        }
        auto *panel = qobject_cast<QWidget *>(watched);
        // Double clicks on any video panel go out as a signal, with the panel itself as the
        // argument.
        if (panel && (m_carPanels.contains(panel) || m_monitorPanels.contains(panel))) {
            emit videoPanelDoubleClicked(panel);
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TFrmMain_publicWeight::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // Station::Show runs only on the first show, deferred by a zero timer until the event loop has
    // painted the window.
    if (m_shownOnce)
        return;
    m_shownOnce = true;
    // Runs after the window is on screen, so the operator sees progress.
    QTimer::singleShot(0, this, [this] {
        m_station.Show();
        if (m_lanes[0].panel->isVisible() && m_lanes[0].plate->isVisible())
            m_lanes[0].plate->setFocus();
    });
}

} // namespace st
