/*
 * Builds the station's system settings dialog from four tabs and a side group. Each field is
 * registered as a Binding that ties its widget to a settings key, so LoadFrom and StoreTo walk one
 * list instead of naming fields. Camera rows are also kept in m_cameras, because their type combos
 * store a code instead of an index and Confirm checks them row by row. showEvent calls
 * PrepareShow, which hides and clears fields according to gate mode and lane B. Confirm applies
 * silent corrections, then runs the address, camera, screen, curtain and light checks, and the
 * test buttons drive a PLC and a control board, colouring widgets by what they read.
 */
#include "screens/DeviceSettingsDialog.h"

#include "core/Address.h"
#include "core/Clock.h"
#include "core/DecimalFormat.h"
#include "core/StationSettings.h"
#include "devices/board/KavoController.h"
#include "devices/plc/PlcXinJe.h"
#include "screens/Dialogs.h"
#include "screens/LocalPrinterDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <optional>
#include <vector>

namespace st {

namespace {

// A function-local static built on first use; setLocalPrinterSource replaces it for the whole
// process.
PrinterLister &printerSource()
{
    static PrinterLister lister;
    return lister;
}

const QString kRed = QStringLiteral("red");
const QString kBlack = QStringLiteral("black");
const QString kBlue = QStringLiteral("blue");

// Sets the text colour and also stores it in a dynamic property, so colourOf reads it back without
// parsing the style sheet; the toggle buttons choose their next state from it.
void paint(QWidget *w, const QString &colour)
{
    w->setStyleSheet(QStringLiteral("color: %1;").arg(colour));
    w->setProperty("testColour", colour);
}

// Empty for a widget that was never painted, which the toggles treat as not red.
QString colourOf(const QWidget *w) { return w->property("testColour").toString(); }

// A whole number typed into a field, or nothing.
std::optional<qint64> typedNumber(const QLineEdit *e) { return ParseWholeNumber(e->text().trimmed()); }

// A local-network address, as the devices must have.
bool localAddress(const QString &text) { return IsPrivateAddress(text.trimmed()); }

// Usable by a test button: present, dotted and not a web address.
bool usableAddress(const QString &text)
{
    const QString t = text.trimmed();
    return !t.isEmpty() && t.contains(QLatin1Char('.')) && !t.contains(QLatin1String("http"));
}

// Item order must match kPlateCodes: item i stores code kPlateCodes[i].
QStringList plateKinds()
{
    return {QStringLiteral("华夏智信"), QStringLiteral("大华ITC"), QStringLiteral("臻识ITC"), QStringLiteral("海康ITC")};
}
QStringList monitorKinds() { return {QStringLiteral("大华IPC"), QStringLiteral("海康IPC")}; }

// Type codes of the plate combo items, index for index with plateKinds.
const int kPlateCodes[] = {1, 23, 12, 33};

} // namespace

// Replaces the lister that LocalPrinters calls; dialogs built without their own printers option
// use LocalPrinters, so they see the new source.
void setLocalPrinterSource(PrinterLister lister) { printerSource() = std::move(lister); }

// An empty list while no lister is set.
QStringList LocalPrinters() { return printerSource() ? printerSource()() : QStringList(); }

// Only codes 23, 12 and 33 map to items 1 to 3; code 1, another number or unparsable text all give
// item 0. E.g. " 12 " trims to 12 and gives index 2.
int PlateKindIndex(const QString &code)
{
    const auto n = ParseWholeNumber(code.trimmed());
    for (int i = 1; i < 4; ++i)
        if (n && *n == kPlateCodes[i])
            return i;
    return 0;
}

// An index outside 0 to 3, such as -1 from a combo with no selection, stores code 1.
QString PlateKindCode(int index) { return QString::number(kPlateCodes[index >= 0 && index < 4 ? index : 0]); }

// Only 31 selects the second item; anything else, 21 included, gives item 0.
int MonitorKindIndex(const QString &code) { return code.trimmed() == QLatin1String("31") ? 1 : 0; }

QString MonitorKindCode(int index) { return index == 1 ? QStringLiteral("31") : QStringLiteral("21"); }

// Settings key as prefix, attribute, number: aMid + IP + 2 gives aMidIP2, and aLeft + IP + ""
// gives aLeftIP.
QString TFrmConfig_carCamera::Camera::key(const char *attribute) const
{
    return prefix + QLatin1String(attribute) + number;
}

// Object name as kind, _weight_, prefix, attribute, number: edt + Ip for aMid2 gives
// edt_weight_aMidIp2.
QString TFrmConfig_carCamera::Camera::control(const char *kind, const char *attribute) const
{
    return QLatin1String(kind) + QStringLiteral("_weight_") + prefix + QLatin1String(attribute) + number;
}

// One control and the setting it edits.
struct TFrmConfig_carCamera::Binding {
    // Edit stores the trimmed text; Check is on only for 1; CheckUnlessZero is on for anything but
    // 0; ComboText stores the item text; ComboIndex stores the item's position.
    enum Kind { Edit, Check, CheckUnlessZero, ComboText, ComboIndex };
    Kind kind;
    QString key;
    QWidget *widget;
    int fallback = 0;      // ComboIndex: the item when the text is not a number
    bool keepUnknown = true; // ComboText: an unknown stored text stays as an extra item
};

TFrmConfig_carCamera::TFrmConfig_carCamera(Options options, QWidget *parent)
    : QDialog(parent)
    , m_options(std::move(options))
    , m_bindings(new QList<Binding>)
    , m_plc(m_options.plcPort ? std::make_unique<TPLC_XinJe>(m_options.plcPort) : std::make_unique<TPLC_XinJe>())
    , m_board(std::make_unique<TKavoController>(QStringLiteral("configBoard")))
{
    // The override is applied only when a board port is given; otherwise the controller keeps its
    // own.
    if (m_options.boardPort)
        m_board->setPortOverride(m_options.boardPort);
    setObjectName(QStringLiteral("TFrmConfig_carCamera"));
    setWindowTitle(QStringLiteral("系统设置"));
    // Fallbacks, so that later code calls tell and printers without checking them: a message box
    // for tell and LocalPrinters for the printer list.
    if (!m_options.tell)
        m_options.tell = [this](const QString &text) { TFrmOKMessage(text, this).exec(); };
    if (!m_options.printers)
        m_options.printers = LocalPrinters;

    auto *root = new QVBoxLayout(this);
    auto *body = new QHBoxLayout;
    m_tabs = new QTabWidget(this);
    m_tabs->setObjectName(QStringLiteral("PageControl1"));
    // Every tab is built here, since building registers the bindings and camera rows that LoadFrom
    // needs; the lane B and board tabs are kept so PrepareShow can hide them.
    m_tabs->addTab(buildLaneTab(false), QStringLiteral("设备1#"));
    m_laneBTab = buildLaneTab(true);
    m_tabs->addTab(m_laneBTab, QStringLiteral("设备2#"));
    m_boardTab = buildBoardTab();
    m_tabs->addTab(m_boardTab, QStringLiteral("主板1#"));
    m_tabs->addTab(buildOtherTab(), QStringLiteral("其他"));
    body->addWidget(m_tabs, 1);
    body->addWidget(buildSideGroup());
    root->addLayout(body);

    auto *buttons = new QHBoxLayout;
    auto *ok = new QPushButton(QStringLiteral(" 确  认 "), this);
    ok->setObjectName(QStringLiteral("BtnOK"));
    ok->setDefault(true);
    auto *cancel = new QPushButton(QStringLiteral(" 取  消 "), this);
    cancel->setObjectName(QStringLiteral("BtnCancel"));
    auto *serial = new QPushButton(QStringLiteral("串口配置"), this);
    serial->setObjectName(QStringLiteral("BtnMscomm"));
    buttons->addWidget(serial);
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    root->addLayout(buttons);
    auto *status = new QStatusBar(this);
    status->setObjectName(QStringLiteral("StatusBar1"));
    status->addWidget(new QLabel(QStringLiteral("本地配置"), status));
    status->addWidget(new QLabel(QStringLiteral("打印抬头为空，以Excel模板中的抬头为准"), status));
    root->addWidget(status);
    // OK goes through Confirm, which accepts only when every check passes; Cancel rejects at once
    // without validating or storing.
    connect(ok, &QPushButton::clicked, this, [this] { Confirm(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(serial, &QPushButton::clicked, this, &TFrmConfig_carCamera::EditSerialPorts);
}

// The binding list is a raw pointer owned by the dialog and freed here.
TFrmConfig_carCamera::~TFrmConfig_carCamera() { delete m_bindings; }

// Finds any widget by object name. Callers cast and use the result at once, so each name passed
// must belong to a built widget.
QWidget *TFrmConfig_carCamera::w(const char *name) const { return findChild<QWidget *>(QLatin1String(name)); }

// An empty key builds a check box without a binding, so LoadFrom and StoreTo never touch it.
QCheckBox *TFrmConfig_carCamera::check(QWidget *parent, const QString &name, const QString &caption, const QString &key,
                                       bool onUnlessZero)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(name);
    if (!key.isEmpty())
        m_bindings->append({onUnlessZero ? Binding::CheckUnlessZero : Binding::Check, key, c});
    return c;
}

// Every edit is bound; LoadFrom and StoreTo visit bindings in the order they were registered here.
QLineEdit *TFrmConfig_carCamera::edit(QWidget *parent, const QString &name, const QString &key)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(name);
    m_bindings->append({Binding::Edit, key, e});
    return e;
}

// keepUnknown lets a stored text outside the list show up as an extra item on load instead of
// being replaced.
QComboBox *TFrmConfig_carCamera::textCombo(QWidget *parent, const QString &name, const QStringList &items,
                                           const QString &key, bool keepUnknown)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    m_bindings->append({Binding::ComboText, key, c, 0, keepUnknown});
    return c;
}

// fallback is the item chosen when the stored value is not a number or is out of range.
QComboBox *TFrmConfig_carCamera::indexCombo(QWidget *parent, const QString &name, const QStringList &items,
                                            const QString &key, int fallback)
{
    auto *c = new QComboBox(parent);
    c->setObjectName(name);
    c->addItems(items);
    m_bindings->append({Binding::ComboIndex, key, c, fallback});
    return c;
}

namespace {

// Caption in column 0 and the field across columns 1 to 3; row moves on by one.
void addRow(QGridLayout *grid, int &row, const QString &caption, QWidget *field)
{
    grid->addWidget(new QLabel(caption, field->parentWidget()), row, 0);
    grid->addWidget(field, row, 1, 1, 3);
    ++row;
}

} // namespace

QWidget *TFrmConfig_carCamera::buildLaneTab(bool laneB)
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    int row = 0;
    // L is the capital letter used in captions and l the lower-case one used in keys and object
    // names; name() fills %1 with l, so ckb_weight_%1Enabled becomes ckb_weight_bEnabled for lane
    // B.
    const QString L = laneB ? QStringLiteral("B") : QStringLiteral("A");
    const QString l = laneB ? QStringLiteral("b") : QStringLiteral("a");
    const auto name = [&](const char *pattern) { return QString::fromLatin1(pattern).arg(l); };
    // The first port item is empty, so an unset port loads as the empty item.
    const QStringList ports = {QString(), QStringLiteral("comm"), QStringLiteral("comm2"), QStringLiteral("comm3"),
                               QStringLiteral("demo")};
    grid->addWidget(check(page, name("ckb_weight_%1Enabled"), QStringLiteral("启用地磅") + L, l + "Enabled"), row++, 0,
                    1, 2);
    addRow(grid, row, L + QStringLiteral("端口"), textCombo(page, name("cmbb_weight_%1Caption"), ports, l + "Caption"));
    addRow(grid, row, L + QStringLiteral("磅轮询"), edit(page, name("edt_weight_%1MaxLike"), l + "MaxLike"));
    addRow(grid, row, L + QStringLiteral("磅间隔"), edit(page, name("edt_weight_%1Interval"), l + "Interval"));
    grid->addWidget(check(page, name("ckb_raster_%1Enabled"), QStringLiteral("启光栅限") + L + QStringLiteral("磅"),
                          QStringLiteral("raster_") + l + QStringLiteral("enabled")),
                    row, 0);
    grid->addWidget(check(page, name("ckb_externalCode_%1Enabled"),
                          QStringLiteral("必须扫运单号二次核验") + (laneB ? QStringLiteral("B") : QString()),
                          QStringLiteral("ExternalCode_") + l + QStringLiteral("Enabled")),
                    row++, 1);
    grid->addWidget(check(page, name("ckb_weight_%1Limit"), QStringLiteral("限制上磅") + L + QStringLiteral("(运单)"),
                          l + "Limit"),
                    row, 0);
    grid->addWidget(check(page, name("ckb_idcard_%1Enabled"), QStringLiteral("启用身份刷卡器"),
                          QStringLiteral("Idcard_") + l + QStringLiteral("Enabled")),
                    row, 1);
    grid->addWidget(check(page, name("ckb_idCard_%1Equal"), QStringLiteral("身份证一致校验"),
                          QStringLiteral("Idcard_") + l + QStringLiteral("Equal")),
                    row++, 2);
    // Only lane A gets the entrance options, both on unless stored as 0; the car-number box is
    // bound but hidden, and Confirm clears it while hidden unless the ID-card reader is on.
    if (!laneB) {
        grid->addWidget(check(page, "ckb_inputAutoArrive", QStringLiteral("入口自动进厂"),
                              QStringLiteral("inputAutoArrive"), true),
                        row, 0);
        grid->addWidget(
            check(page, "ckb_inputOpenGate", QStringLiteral("入口自动抬杆"), QStringLiteral("inputOpenGate"), true), row,
            1);
        auto *carNo = check(page, "ckb_idcard_aCarNo", QStringLiteral("启用身份证辅助获取车牌号"),
                            QStringLiteral("Idcard_aCarNo"));
        carNo->setVisible(false);
        grid->addWidget(carNo, row++, 2);
    }
    // Both lanes bind their turnstile addresses, but the fields and labels start hidden;
    // PrepareShow shows them only in gate mode.
    auto *manLeft = edit(page, name("edt_man_%1LeftIp"), QStringLiteral("man_") + l + QStringLiteral("LeftIP"));
    auto *manRight = edit(page, name("edt_man_%1RightIp"), QStringLiteral("man_") + l + QStringLiteral("RightIP"));
    auto *manLeftLabel = new QLabel(laneB ? QStringLiteral("B出厂人闸") : QStringLiteral("A进厂人闸"), page);
    auto *manRightLabel = new QLabel(QStringLiteral("人闸"), page);
    manLeftLabel->setObjectName(name("lbl_man_%1LeftIp"));
    manRightLabel->setObjectName(name("lbl_man_%1RightIp"));
    grid->addWidget(manLeftLabel, row, 0);
    grid->addWidget(manLeft, row, 1);
    grid->addWidget(manRightLabel, row, 2);
    grid->addWidget(manRight, row++, 3);
    for (QWidget *x : {static_cast<QWidget *>(manLeft), static_cast<QWidget *>(manRight),
                       static_cast<QWidget *>(manLeftLabel), static_cast<QWidget *>(manRightLabel)})
        x->setVisible(false);
    // Only lane A offers the alias field.
    if (!laneB)
        addRow(grid, row, QStringLiteral("地磅加别名"),
               edit(page, "edt_loadometerNameAlias", QStringLiteral("loadometerNameAlias")));
    addCameraRows(page, grid, row, laneB);
    return page;
}

void TFrmConfig_carCamera::addCameraRows(QWidget *page, QGridLayout *grid, int &row, bool laneB)
{
    // open is the number used in the open button's object name, not the row's position in
    // m_cameras.
    struct Row {
        const char *prefix;
        const char *number;
        bool plate;
        const char *label;
        int open;
    };
    // Lane A has two plate cameras and eight monitoring cameras, lane B two plate and three
    // monitoring; the first aMid or bMid row has an empty number.
    static const Row aRows[] = {{"aLeft", "", true, "A左摄像头", 1},  {"aRight", "", true, "A右摄像头", 2},
                                {"aMid", "", false, "A左监控头", 3},  {"aMid", "2", false, "A右监控头", 4},
                                {"aMid", "3", false, "A中监控头", 5}, {"aMid", "4", false, "A上监控头", 6},
                                {"aMid", "5", false, "A5监控头", 7},  {"aMid", "6", false, "A6监控头", 8},
                                {"aMid", "7", false, "A7监控头", 9},  {"aMid", "8", false, "A8监控头", 10}};
    static const Row bRows[] = {{"bLeft", "", true, "B左摄像头", 11},  {"bRight", "", true, "B右摄像头", 12},
                                {"bMid", "", false, "B左监控头", 14},  {"bMid", "2", false, "B右监控头", 15},
                                {"bMid", "3", false, "B中监控头", 16}};
    // Plate cameras offer screens 1 to 4 and monitoring cameras 1 to 6; item 0 means no screen.
    const QStringList plateScreens = {QStringLiteral("不显示"), QStringLiteral("屏幕1"), QStringLiteral("屏幕2"),
                                      QStringLiteral("屏幕3"), QStringLiteral("屏幕4")};
    const QStringList monitorScreens = plateScreens + QStringList{QStringLiteral("屏幕5"), QStringLiteral("屏幕6")};
    const QStringList plateUses = {QStringLiteral("不识别"), QStringLiteral("双向口"), QStringLiteral("入口"),
                                   QStringLiteral("出口"), QStringLiteral("出口向内")};
    const QStringList monitorUses = {QStringLiteral("不上传"), QStringLiteral("上传"), QStringLiteral("上传忽略")};
    const QStringList refreshes = {QStringLiteral("不刷新"), QStringLiteral("手工刷新"), QStringLiteral("自动刷新")};
    const QStringList streams = {QStringLiteral("主码流"), QStringLiteral("字码流")};

    // Rows are appended to m_cameras in table order, lane A first because its tab is built first;
    // checkSharedScreens and OpenCamera rely on these positions staying fixed.
    for (const Row &r : laneB ? QList<Row>(std::begin(bRows), std::end(bRows))
                              : QList<Row>(std::begin(aRows), std::end(aRows))) {
        Camera c;
        c.prefix = QLatin1String(r.prefix);
        c.number = QLatin1String(r.number);
        c.plate = r.plate;
        c.laneB = laneB;
        c.label = QString::fromUtf8(r.label);
        c.openButton = r.open;
        // The stream keys of the monitoring cameras carry a "t" after "Mid".
        c.streamKey = c.plate ? c.prefix + QStringLiteral("MainStream")
                              : c.prefix + QStringLiteral("tMainStream") + c.number;
        // Combo object names use the cmbb kind, e.g. cmbb_weight_aLeftScreen, and are stored by
        // index.
        const auto combo = [&](const char *attribute, const QStringList &items, const QString &key, int fallback) {
            return indexCombo(page, c.control("cmbb", attribute), items, key, fallback);
        };
        grid->addWidget(new QLabel(c.label, page), row, 0);
        c.ip = edit(page, c.control("edt", "Ip"), c.key("IP"));
        grid->addWidget(c.ip, row, 1);
        c.screen = combo("Screen", c.plate ? plateScreens : monitorScreens, c.key("Screen"), 0);
        grid->addWidget(new QLabel(QStringLiteral("屏幕"), page), row, 2);
        grid->addWidget(c.screen, row, 3);
        c.use = combo("Enabled", c.plate ? plateUses : monitorUses, c.key("Enabled"), 0);
        grid->addWidget(new QLabel(c.plate ? QStringLiteral("识别") : QStringLiteral("上传"), page), row, 4);
        grid->addWidget(c.use, row, 5);
        c.refresh = combo("Refresh", refreshes, c.key("Refresh"), 0);
        grid->addWidget(new QLabel(QStringLiteral("刷新"), page), row, 6);
        grid->addWidget(c.refresh, row, 7);
        // The type combo is not a binding: LoadFrom and StoreTo translate it through the kind code
        // functions, since the stored value is a code.
        c.type = new QComboBox(page);
        c.type->setObjectName(c.control("cmbb", "Type"));
        c.type->addItems(c.plate ? plateKinds() : monitorKinds());
        grid->addWidget(new QLabel(QStringLiteral("类型"), page), row, 8);
        grid->addWidget(c.type, row, 9);
        c.pwd = edit(page, c.control("edt", "Pwd"), c.key("Pwd"));
        c.pwd->setEchoMode(QLineEdit::Password);
        grid->addWidget(new QLabel(QStringLiteral("密码"), page), row, 10);
        grid->addWidget(c.pwd, row, 11);
        // Only monitoring cameras get a stream combo, defaulting to item 1; code that uses stream
        // first checks that the camera is not a plate camera.
        if (!c.plate) {
            c.stream = combo("MainStream", streams, c.streamKey, 1);
            grid->addWidget(c.stream, row, 12);
        }
        auto *open = new QPushButton(QStringLiteral("开"), page);
        open->setObjectName(QStringLiteral("BtnOpen%1").arg(c.openButton));
        grid->addWidget(open, row, 13);
        // Taken before the append, so it is the new camera's position in m_cameras.
        const int index = int(m_cameras.size());
        connect(open, &QPushButton::clicked, this, [this, index] { OpenCamera(index); });
        m_cameras.append(c);
        ++row;
    }
}

QWidget *TFrmConfig_carCamera::buildBoardTab()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    int row = 0;
    // Item 0 of both lists is empty and the combos store indexes, so 0 means unset; fallback 1
    // applies when the stored text is not a number or is out of range.
    const QStringList curtains = {QString(), QStringLiteral("左光栅"), QStringLiteral("右光栅")};
    const QStringList lights = {QString(), QStringLiteral("左0红灯1绿灯"), QStringLiteral("左0绿灯1红灯"),
                                QStringLiteral("右0红灯1绿灯"), QStringLiteral("右0绿灯1红灯")};
    grid->addWidget(check(page, "ckb_control_aEnabled", QStringLiteral("启用主板A"), QStringLiteral("control_aEnabled")),
                    row++, 0, 1, 2);
    addRow(grid, row, QStringLiteral("A左控制板"), edit(page, "edt_control_aLeftIp", QStringLiteral("control_aLeftIp")));
    addRow(grid, row, QStringLiteral("A右控制板"), edit(page, "edt_control_aRightIp", QStringLiteral("control_aRightIp")));
    addRow(grid, row, QStringLiteral("左光栅1"),
           indexCombo(page, "edt_control_aLeftRaster", curtains, QStringLiteral("control_aLeftRaster"), 1));
    addRow(grid, row, QStringLiteral("右光栅2"),
           indexCombo(page, "edt_control_aRightRaster", curtains, QStringLiteral("control_aRightRaster"), 1));
    addRow(grid, row, QStringLiteral("左红绿灯1"),
           indexCombo(page, "edt_control_aLeftSignalLight", lights, QStringLiteral("control_aLeftSignalLight"), 1));
    addRow(grid, row, QStringLiteral("右红绿灯2"),
           indexCombo(page, "edt_control_aRightSignalLight", lights, QStringLiteral("control_aRightSignalLight"), 1));
    addRow(grid, row, QStringLiteral("A左扫码器"), edit(page, "edt_scanner_aLeftIp", QStringLiteral("scanner_aLeftIp")));
    addRow(grid, row, QStringLiteral("A右扫码器"), edit(page, "edt_scanner_aRightIp", QStringLiteral("scanner_aRightIp")));

    struct TestButton {
        const char *name;
        const char *caption;
        void (TFrmConfig_carCamera::*action)(bool);
        bool right;
    };
    // Each button calls a member with a side flag, false for the left board and true for the
    // right; the table lists left before right.
    static const TestButton tests[] = {
        {"BtnTestLeft", "A左", &TFrmConfig_carCamera::TestBoard, false},
        {"BtnTestRight", "A右", &TFrmConfig_carCamera::TestBoard, true},
        {"BtnLightLeft", "A左红绿灯", &TFrmConfig_carCamera::ToggleBoardLight, false},
        {"BtnLightRight", "A右红绿灯", &TFrmConfig_carCamera::ToggleBoardLight, true},
        {"BtnTtsLeft", "A左TTS", &TFrmConfig_carCamera::SpeakBoard, false},
        {"BtnTtsRight", "A右TTS", &TFrmConfig_carCamera::SpeakBoard, true},
        {"BtnLedLeft", "A左LED", &TFrmConfig_carCamera::ShowBoardLed, false},
        {"BtnLedRight", "A右LED", &TFrmConfig_carCamera::ShowBoardLed, true},
        {"BtnClockLeft", "左时间", &TFrmConfig_carCamera::SetBoardClock, false},
        {"BtnClockRight", "右时间", &TFrmConfig_carCamera::SetBoardClock, true}};
    auto *buttons = new QGridLayout;
    int i = 0;
    for (const TestButton &t : tests) {
        auto *b = new QPushButton(QString::fromUtf8(t.caption), page);
        b->setObjectName(QLatin1String(t.name));
        paint(b, kBlack);
        // Two buttons per row: i/2 gives the row and i%2 the column, so left buttons sit in column
        // 0 and right buttons in column 1.
        buttons->addWidget(b, i / 2, i % 2);
        ++i;
        const auto action = t.action;
        const bool right = t.right;
        connect(b, &QPushButton::clicked, this, [this, action, right] { (this->*action)(right); });
    }
    grid->addLayout(buttons, row, 0, 1, 4);
    return page;
}

QWidget *TFrmConfig_carCamera::buildOtherTab()
{
    auto *page = new QWidget(this);
    auto *grid = new QGridLayout(page);
    int row = 0;
    addRow(grid, row, QStringLiteral("地磅IP"), edit(page, "edt_weightIp", QStringLiteral("weightIP")));
    addRow(grid, row, QStringLiteral("地磅速率"), edit(page, "edt_weightIPRate", QStringLiteral("weightIPRate")));
    addRow(grid, row, QStringLiteral("光栅IP"), edit(page, "edt_rasterIp", QStringLiteral("rasterIP")));
    addRow(grid, row, QStringLiteral("光栅速率"), edit(page, "edt_rasterIPRate", QStringLiteral("rasterIPRate")));
    addRow(grid, row, QStringLiteral("清空车牌"),
           edit(page, "edt_rasterIPMaxCount", QStringLiteral("rasterIPRateMaxCount")));
    // Besides the empty item the inputs are X0 to X7 and X10 to X13, twelve points, and
    // TestCurtains reads 12 X points from the PLC.
    QStringList inputs = {QString()};
    for (int i = 0; i <= 7; ++i)
        inputs << QStringLiteral("X%1").arg(i);
    for (int i = 10; i <= 13; ++i)
        inputs << QStringLiteral("X%1").arg(i);
    const char *curtainNames[] = {"edt_raster1", "edt_raster2", "edt_raster3", "edt_raster4"};
    const char *curtainCaptions[] = {"A左光栅1", "A右光栅2", "B左光栅3", "B右光栅4"};
    for (int i = 0; i < 4; ++i)
        addRow(grid, row, QString::fromUtf8(curtainCaptions[i]),
               textCombo(page, curtainNames[i], inputs, QStringLiteral("raster%1_caption").arg(i + 1)));
    // Each light takes a pair of outputs; checkLights refuses the same pair on two lights.
    const QStringList outputs = {QString(), QStringLiteral("Y01"), QStringLiteral("Y23"), QStringLiteral("Y45"),
                                 QStringLiteral("Y67")};
    const char *lightNames[] = {"edt_signalLight1", "edt_signalLight2", "edt_signalLight3", "edt_signalLight4"};
    const char *lightCaptions[] = {"A左红绿灯1", "A右红绿灯2", "B左红绿灯3", "B右红绿灯4"};
    const char *lightKeys[] = {"signalLight01_caption", "signalLight23_caption", "signalLight45_caption",
                               "signalLight67_caption"};
    for (int i = 0; i < 4; ++i)
        addRow(grid, row, QString::fromUtf8(lightCaptions[i]),
               textCombo(page, lightNames[i], outputs, QLatin1String(lightKeys[i])));
    // Stored as an index, so 0 forbids passage and 1 allows it; an unparsable stored value loads
    // as allowed.
    const QStringList passage = {QStringLiteral("禁止通行"), QStringLiteral("允许通行")};
    addRow(grid, row, QStringLiteral("A左通行限制"),
           indexCombo(page, "edt_control_aLeftPassage", passage, QStringLiteral("aLeftPassage"), 1));
    addRow(grid, row, QStringLiteral("A右通行限制"),
           indexCombo(page, "edt_control_aRightPassage", passage, QStringLiteral("aRightPassage"), 1));
    grid->addWidget(check(page, "ckb_control_aShowSignalLight", QStringLiteral("实时显示红绿灯"),
                          QStringLiteral("aShowSignalLight")),
                    row++, 0, 1, 2);
    addRow(grid, row, QStringLiteral("磁盘空间MB"), edit(page, "edt_diskMin", QStringLiteral("diskMin")));
    addRow(grid, row, QStringLiteral("保留月份"), edit(page, "edt_diskCount", QStringLiteral("diskCount")));
    // This dialog filters both printer fields, so a double click on either opens the printer
    // chooser.
    auto *inputPrinter = edit(page, "edt_inputPrinter", QStringLiteral("inputPrinter"));
    auto *outputPrinter = edit(page, "edt_outputPrinter", QStringLiteral("outputPrinter"));
    inputPrinter->installEventFilter(this);
    outputPrinter->installEventFilter(this);
    addRow(grid, row, QStringLiteral("进厂小票机"), inputPrinter);
    addRow(grid, row, QStringLiteral("出厂打印机"), outputPrinter);
    addRow(grid, row, QStringLiteral("进厂份数"), edit(page, "edt_inputPrintCopies", QStringLiteral("inputPrintCopies")));
    addRow(grid, row, QStringLiteral("出厂份数"),
           edit(page, "edt_outputPrintCopies", QStringLiteral("outputPrintCopies")));
    // Both print boxes are on unless stored as 0.
    grid->addWidget(
        check(page, "ckb_inputPrintOut", QStringLiteral("进厂打印二维码"), QStringLiteral("inputPrintOut"), true), row, 0);
    grid->addWidget(check(page, "ckb_outputPrintOut", QStringLiteral("出厂打印"), QStringLiteral("outputPrintOut"), true),
                    row++, 1);
    grid->addWidget(check(page, "ckb_autoWeight", QStringLiteral("定时称重"), QStringLiteral("AutoWeight")), row, 0);
    grid->addWidget(
        check(page, "ckb_openGatePassword", QStringLiteral("抬杆需密码"), QStringLiteral("openGatePassword")), row++, 1);
    grid->addWidget(
        check(page, "ckb_outputOpenGate", QStringLiteral("出口打印完抬杆"), QStringLiteral("outputOpenGate")), row, 0);
    grid->addWidget(check(page, "ckb_outputOpenGateWeight", QStringLiteral("货车出厂完抬杆"),
                          QStringLiteral("outputOpenGateWeight")),
                    row++, 1);
    // keepUnknown is off: a stored unit that is neither 吨 nor Kg loads as item 0, 吨, and is saved
    // that way.
    const QStringList units = {QStringLiteral("吨"), QStringLiteral("Kg")};
    addRow(grid, row, QStringLiteral("显示单位"),
           textCombo(page, "cmbb_displayUnit", units, QStringLiteral("displayUnit"), false));
    addRow(grid, row, QStringLiteral("打印单位"),
           textCombo(page, "cmbb_printUnit", units, QStringLiteral("printUnit"), false));
    // These test the PLC inputs and outputs named on this tab; both use the PLC address typed in
    // edt_rasterIp.
    auto *curtainTest = new QPushButton(QStringLiteral("光 栅"), page);
    curtainTest->setObjectName(QStringLiteral("BtnRaster"));
    auto *lightTest = new QPushButton(QStringLiteral("红绿灯"), page);
    lightTest->setObjectName(QStringLiteral("BtnSignalLight"));
    paint(lightTest, kBlack);
    grid->addWidget(curtainTest, row, 0);
    grid->addWidget(lightTest, row++, 1);
    connect(curtainTest, &QPushButton::clicked, this, &TFrmConfig_carCamera::TestCurtains);
    connect(lightTest, &QPushButton::clicked, this, &TFrmConfig_carCamera::ToggleLights);
    return page;
}

QWidget *TFrmConfig_carCamera::buildSideGroup()
{
    auto *group = new QGroupBox(this);
    group->setObjectName(QStringLiteral("GroupBox_side"));
    auto *box = new QVBoxLayout(group);
    box->addWidget(check(group, "ckb_exportWps", QStringLiteral("启用wps表格"), QStringLiteral("exportWps")));
    box->addWidget(check(group, "ckb_LocalDeviceTime", QStringLiteral("本机校时"), QStringLiteral("LocalDeviceTime")));
    box->addWidget(
        check(group, "ckb_finishWeightAutoClear", QStringLiteral("过磅后清空"), QStringLiteral("finishWeightAutoClear")));
    box->addWidget(check(group, "ckb_weightMessage", QStringLiteral("过磅播放提示"), QStringLiteral("weightMessage")));
    box->addWidget(check(group, "ckb_printZoom", QStringLiteral("将所有列打印在一页"), QStringLiteral("printZoom")));
    // Kept for the stored heading and the temporary export; not offered.
    auto *heading = edit(group, "edt_printCompany", QStringLiteral("printCompany"));
    heading->setVisible(false);
    box->addWidget(heading);
    // No key, so this box is never loaded or stored; Confirm clears it while it is hidden.
    auto *excel = check(group, "ckb_printExcel", QStringLiteral("临时导出Excel"), QString());
    excel->setVisible(false);
    box->addWidget(excel);
    box->addStretch();
    return group;
}

void TFrmConfig_carCamera::LoadFrom(const StationSettings &s)
{
    // Each binding reads its key; v stays raw for edits and is trimmed before comparing for the
    // other kinds.
    for (const Binding &b : *m_bindings) {
        const QString v = s.value(b.key);
        switch (b.kind) {
        case Binding::Edit: static_cast<QLineEdit *>(b.widget)->setText(v); break;
        case Binding::Check: static_cast<QCheckBox *>(b.widget)->setChecked(v.trimmed() == QLatin1String("1")); break;
        case Binding::CheckUnlessZero:
            static_cast<QCheckBox *>(b.widget)->setChecked(v.trimmed() != QLatin1String("0"));
            break;
        case Binding::ComboText: {
            auto *c = static_cast<QComboBox *>(b.widget);
            // A stored text missing from the list is appended when keepUnknown allows; on a later
            // load findText finds that item, so it is not added twice. Without keepUnknown item 0
            // is shown.
            int i = c->findText(v.trimmed());
            if (i < 0 && b.keepUnknown) {
                c->addItem(v.trimmed());
                i = c->count() - 1;
            }
            c->setCurrentIndex(i < 0 ? 0 : i);
            break;
        }
        case Binding::ComboIndex: {
            auto *c = static_cast<QComboBox *>(b.widget);
            const auto n = ParseWholeNumber(v.trimmed());
            // E.g. stored 7 in a three-item combo is out of range, so fallback 1 is used; if the
            // fallback is itself beyond the list, item 0. Negative numbers take the same path.
            qint64 i = n ? *n : b.fallback;
            if (i < 0 || i >= c->count())
                i = b.fallback < c->count() ? b.fallback : 0;
            c->setCurrentIndex(int(i));
            break;
        }
        }
    }
    // Camera types are read through the code translations, after the bound fields.
    for (Camera &c : m_cameras)
        c.type->setCurrentIndex(c.plate ? PlateKindIndex(s.value(c.key("Type")))
                                        : MonitorKindIndex(s.value(c.key("Type"))));
    // The serial choices are held in m_serial and changed only through EditSerialPorts until
    // StoreTo writes them.
    m_serial = LoadSerialChoices(s);
}

void TFrmConfig_carCamera::StoreTo(StationSettings &s) const
{
    for (const Binding &b : *m_bindings) {
        switch (b.kind) {
        // Edits are saved trimmed, both check kinds through setFlag, and an index combo with no
        // selection saves 0.
        case Binding::Edit: s.setValue(b.key, static_cast<QLineEdit *>(b.widget)->text().trimmed()); break;
        case Binding::Check:
        case Binding::CheckUnlessZero: s.setFlag(b.key, static_cast<QCheckBox *>(b.widget)->isChecked()); break;
        case Binding::ComboText: s.setValue(b.key, static_cast<QComboBox *>(b.widget)->currentText()); break;
        case Binding::ComboIndex:
            s.setValue(b.key, QString::number(std::max(0, static_cast<QComboBox *>(b.widget)->currentIndex())));
            break;
        }
    }
    // Each camera's type is saved as its code, not the combo index.
    for (const Camera &c : m_cameras)
        s.setValue(c.key("Type"), kindCode(c));
    StoreSerialChoices(m_serial, s);
}

QString TFrmConfig_carCamera::kindCode(const Camera &c) const
{
    return c.plate ? PlateKindCode(c.type->currentIndex()) : MonitorKindCode(c.type->currentIndex());
}

// PrepareShow runs on every show, so reopening resets the tab, clears the accepted flag and
// reapplies the hiding rules.
void TFrmConfig_carCamera::showEvent(QShowEvent *event)
{
    PrepareShow();
    QDialog::showEvent(event);
}

void TFrmConfig_carCamera::PrepareShow()
{
    m_accepted = false;
    m_tabs->setCurrentIndex(0);
    // Gate mode hides the board tab, renames the message box, shows the turnstile fields and hides
    // the weighing, printing, PLC and unit fields.
    if (m_options.gateMode) {
        m_tabs->setTabVisible(m_tabs->indexOf(m_boardTab), false);
        static_cast<QCheckBox *>(w("ckb_weightMessage"))->setText(QStringLiteral("定时播放警告"));
        for (const char *n : {"edt_man_aLeftIp", "edt_man_aRightIp", "edt_man_bLeftIp", "edt_man_bRightIp",
                              "lbl_man_aLeftIp", "lbl_man_aRightIp", "lbl_man_bLeftIp", "lbl_man_bRightIp"})
            w(n)->setVisible(true);
        for (const char *n :
             {"edt_printCompany", "ckb_autoWeight", "ckb_inputPrintOut", "ckb_outputPrintOut", "edt_inputPrinter",
              "edt_outputPrinter", "edt_weightIp", "edt_weightIPRate", "edt_rasterIp", "edt_rasterIPRate", "BtnRaster",
              "BtnSignalLight", "BtnMscomm", "ckb_raster_aEnabled", "ckb_raster_bEnabled", "edt_raster1",
              "edt_raster2", "edt_raster3", "edt_raster4", "ckb_weight_aEnabled", "ckb_weight_bEnabled",
              "cmbb_weight_aCaption", "cmbb_weight_bCaption", "ckb_weight_aLimit", "ckb_weight_bLimit",
              "edt_signalLight1", "edt_signalLight2", "edt_signalLight3", "edt_signalLight4", "cmbb_displayUnit",
              "cmbb_printUnit"})
            w(n)->setVisible(false);
    }
    // The ID-card readers stay off in this station.
    for (const char *n : {"ckb_idcard_aEnabled", "ckb_idCard_aEqual", "ckb_idcard_bEnabled", "ckb_idCard_bEqual"}) {
        auto *c = static_cast<QCheckBox *>(w(n));
        c->setChecked(false);
        c->setVisible(false);
    }
    // Any doubleWeight other than 0 after trimming turns lane B on; gate mode turns it on
    // regardless.
    const bool laneB = m_options.doubleWeight.trimmed() != QLatin1String("0") || m_options.gateMode;
    m_tabs->setTabVisible(m_tabs->indexOf(m_laneBTab), laneB);
    // With lane B off, its enables are cleared and its camera and turnstile addresses emptied, so
    // StoreTo saves them as off and blank.
    if (!laneB) {
        for (const char *n : {"ckb_weight_bEnabled", "ckb_raster_bEnabled", "ckb_weight_bLimit",
                              "ckb_externalCode_bEnabled"})
            if (auto *c = findChild<QCheckBox *>(QLatin1String(n)))
                c->setChecked(false);
        for (Camera &c : m_cameras)
            if (c.laneB)
                c.ip->clear();
        static_cast<QLineEdit *>(w("edt_man_bLeftIp"))->clear();
        static_cast<QLineEdit *>(w("edt_man_bRightIp"))->clear();
    }
    // Monitoring cameras 5 to 8 have no screen of their own.
    for (Camera &c : m_cameras)
        if (!c.plate && !c.laneB && c.number.toInt() >= 5) {
            c.screen->setEnabled(false);
            c.stream->setEnabled(false);
        }
}

// Walks up from the field to the page held by the tab widget and selects that tab before focusing
// the field; the message is reported through tell in every case.
void TFrmConfig_carCamera::refuse(const QString &text, QWidget *focus)
{
    if (focus) {
        for (QWidget *p = focus->parentWidget(); p; p = p->parentWidget())
            if (const int i = m_tabs->indexOf(p); i >= 0)
                m_tabs->setCurrentIndex(i);
        focus->setFocus();
    }
    m_options.tell(text);
}

// Runs in order: silent corrections first, then the weight service address, then the camera,
// shared-screen, curtain and light checks; the first refusal returns false and leaves the dialog
// open.
bool TFrmConfig_carCamera::Confirm()
{
    const auto field = [this](const char *n) { return static_cast<QLineEdit *>(w(n)); };
    const auto box = [this](const char *n) { return static_cast<QCheckBox *>(w(n)); };
    // 1. Silent corrections: numbers below their floor (or not numbers) are raised to it.
    const auto floorTo = [](QLineEdit *e, qint64 floor) {
        const auto n = typedNumber(e);
        // E.g. 500 in the weight rate becomes 700, empty or non-numeric text becomes the floor,
        // and 900 stays 900.
        e->setText(QString::number(n && *n >= floor ? *n : floor));
    };
    // The store raises the weight rate to 700 on every start: the dialog keeps
    // the same floor, so what is confirmed is what the station runs with.
    floorTo(field("edt_weightIPRate"), 700);
    floorTo(field("edt_rasterIPRate"), 800);
    floorTo(field("edt_weight_aInterval"), 1000);
    floorTo(field("edt_weight_bInterval"), 1000);
    floorTo(field("edt_weight_aMaxLike"), 0);
    floorTo(field("edt_weight_bMaxLike"), 0);
    floorTo(field("edt_inputPrintCopies"), 1);
    floorTo(field("edt_outputPrintCopies"), 1);
    // A hidden export box is always saved as off.
    if (!box("ckb_printExcel")->isVisible())
        box("ckb_printExcel")->setChecked(false);
    // With the lane A ID-card reader on, timed weighing is turned off; otherwise the car-number
    // box is cleared while it is hidden.
    if (box("ckb_idcard_aEnabled")->isChecked())
        box("ckb_autoWeight")->setChecked(false);
    else if (box("ckb_idcard_aCarNo")->isHidden())
        box("ckb_idcard_aCarNo")->setChecked(false);
    {
        QLineEdit *disk = field("edt_diskMin");
        const auto n = typedNumber(disk);
        // Disk minimum: missing, non-numeric or below 1 gives 0; 1 to 1500 is raised to 1500;
        // above 1500 stays. E.g. 200 becomes 1500 and 2000 stays 2000.
        disk->setText(!n || *n < 1 ? QStringLiteral("0") : *n <= 1500 ? QStringLiteral("1500") : QString::number(*n));
        floorTo(field("edt_diskCount"), 1);
    }

    // 2. The weight service.
    if (box("ckb_weight_aEnabled")->isChecked() || box("ckb_weight_bEnabled")->isChecked()) {
        QLineEdit *ip = field("edt_weightIp");
        if (ip->text().trimmed().isEmpty()) {
            refuse(QStringLiteral("过磅服务不能为空！【其他页面】必须是局域网ip eg: 127.0.0.1"), ip);
            return false;
        }
        if (!localAddress(ip->text())) {
            refuse(QStringLiteral("过磅服务 必须是局域网ip eg: 127.0.0.1"), ip);
            return false;
        }
    }
    // Order matters: checkCameras resets and fixes screens before checkSharedScreens compares
    // them; the first check that refuses stops the rest.
    if (!checkCameras() || !checkSharedScreens() || !checkCurtains() || !checkLights())
        return false;
    m_accepted = true;
    accept();
    return true;
}

bool TFrmConfig_carCamera::checkCameras()
{
    for (Camera &c : m_cameras) {
        // An empty number counts as 1, so aMid is camera 1 and aMid5 is camera 5.
        const int n = c.number.isEmpty() ? 1 : c.number.toInt();
        // Lane A monitoring cameras 5 to 8 are skipped, as PrepareShow disables their screen and
        // stream.
        if (!c.plate && !c.laneB && n >= 5)
            continue;
        // A camera without an address is reset to no screen, no use and no refresh, and is not
        // checked further.
        if (c.ip->text().trimmed().isEmpty()) {
            c.screen->setCurrentIndex(0);
            c.use->setCurrentIndex(0);
            c.refresh->setCurrentIndex(0);
            continue;
        }
        // Any camera with an address is set to manual refresh.
        c.refresh->setCurrentIndex(1);
        const int screen = c.screen->currentIndex();
        // Lane A plate cameras are forced to fixed screens, aLeft to 1 and aRight to 2, whatever
        // was chosen.
        if (c.plate && !c.laneB) {
            c.screen->setCurrentIndex(c.prefix == QLatin1String("aLeft") ? 1 : 2);
        } else if (c.plate) {
            if (screen != 3 && screen != 4) {
                const bool right = c.prefix == QLatin1String("bRight");
                // The right camera's message differs from the left's only by a trailing space.
                refuse(QStringLiteral("必选显示屏幕3 或 屏幕4") + (right ? QStringLiteral(" ") : QString()), c.screen);
                return false;
            }
        } else if (screen <= 0 && (c.laneB || n <= 2)) {
            // Lane A monitoring 3 and 4 may stay without a screen.
            refuse(c.laneB && n >= 2 ? QStringLiteral("必选显示屏幕(不重复)") : QStringLiteral("必选显示屏幕"), c.screen);
            return false;
        }
    }
    return true;
}

bool TFrmConfig_carCamera::checkSharedScreens()
{
    // Finds a camera by prefix and number; without a match it returns the first camera.
    const auto camera = [this](const char *prefix, const char *number) -> Camera & {
        for (Camera &c : m_cameras)
            if (c.prefix == QLatin1String(prefix) && c.number == QLatin1String(number))
                return c;
        return m_cameras.first();
    };
    struct Rule {
        const char *prefix;
        const char *number;
        std::vector<std::pair<const char *, const char *>> others;
        const char *message;
    };
    // Each rule compares one camera's screen only with cameras listed after it, so each pair is
    // checked once; plate cameras are compared only with plate cameras and monitoring cameras only
    // with monitoring cameras, and lane A monitors 5 to 8 are in no rule.
    static const Rule rules[] = {
        {"aLeft", "", {{"aRight", ""}, {"bLeft", ""}, {"bRight", ""}}, "地磅A 左车牌 屏幕重复！请核对"},
        {"aRight", "", {{"bLeft", ""}, {"bRight", ""}}, "地磅A 右车牌 屏幕重复！请核对"},
        {"bLeft", "", {{"bRight", ""}}, "地磅B 左车牌 屏幕重复！请核对"},
        {"aMid", "", {{"aMid", "2"}, {"aMid", "3"}, {"aMid", "4"}, {"bMid", ""}, {"bMid", "2"}, {"bMid", "3"}},
         "地磅A 左监控 屏幕重复！请核对"},
        {"aMid", "2", {{"aMid", "3"}, {"aMid", "4"}, {"bMid", ""}, {"bMid", "2"}, {"bMid", "3"}},
         "地磅A 右监控 屏幕重复！请核对"},
        {"aMid", "3", {{"aMid", "4"}, {"bMid", ""}, {"bMid", "2"}, {"bMid", "3"}}, "地磅A 中监控 屏幕重复！请核对"},
        {"aMid", "4", {{"bMid", ""}, {"bMid", "2"}, {"bMid", "3"}}, "地磅A 中2监控 屏幕重复！请核对"},
        {"bMid", "", {{"bMid", "2"}, {"bMid", "3"}}, "地磅B 左监控 屏幕重复！请核对"},
        {"bMid", "2", {{"bMid", "3"}}, "地磅B 右监控 屏幕重复！请核对"},
    };
    for (const Rule &r : rules) {
        Camera &c = camera(r.prefix, r.number);
        const int screen = c.screen->currentIndex();
        // No screen, index 0, never conflicts.
        if (screen <= 0)
            continue;
        for (const auto &[prefix, number] : r.others) {
            if (camera(prefix, number).screen->currentIndex() == screen) {
                refuse(QString::fromUtf8(r.message), c.screen);
                return false;
            }
        }
    }
    return true;
}

bool TFrmConfig_carCamera::checkCurtains()
{
    const auto field = [this](const char *n) { return static_cast<QLineEdit *>(w(n)); };
    const auto combo = [this](const char *n) { return static_cast<QComboBox *>(w(n)); };
    const auto box = [this](const char *n) { return static_cast<QCheckBox *>(w(n)); };
    QLineEdit *plc = field("edt_rasterIp");
    // The PLC rules for one lane: the PLC address must be local, and both of the lane's input
    // combos must name an input.
    const auto plcRules = [&](const char *first, const char *second, const char *firstText,
                              const char *secondText) {
        if (!localAddress(plc->text())) {
            refuse(QStringLiteral("光栅服务 必须是局域网ip eg: 192.168.0.1"), plc);
            return false;
        }
        if (combo(first)->currentText().isEmpty()) {
            refuse(QString::fromUtf8(firstText), combo(first));
            return false;
        }
        if (combo(second)->currentText().isEmpty()) {
            refuse(QString::fromUtf8(secondText), combo(second));
            return false;
        }
        return true;
    };
    // Lane A with board A on needs both board addresses, both local, and both board curtain combos
    // set; the PLC rules then apply only when a PLC address is typed.
    if (box("ckb_raster_aEnabled")->isChecked()) {
        if (box("ckb_control_aEnabled")->isChecked()) {
            QLineEdit *left = field("edt_control_aLeftIp"), *right = field("edt_control_aRightIp");
            // The left field is checked before the right; both refusals use the same message for
            // either side.
            for (QLineEdit *e : {left, right})
                if (e->text().trimmed().isEmpty()) {
                    refuse(QStringLiteral("A左光栅服务 地址不可为空"), e);
                    return false;
                }
            for (QLineEdit *e : {left, right})
                if (!localAddress(e->text())) {
                    refuse(QStringLiteral("A右光栅服务 必须是局域网ip eg: 192.168.0.88"), e);
                    return false;
                }
            for (const char *n : {"edt_control_aLeftRaster", "edt_control_aRightRaster"})
                if (combo(n)->currentIndex() <= 0) {
                    refuse(QStringLiteral("A光栅1,A光栅2 不能为空！"), combo(n));
                    return false;
                }
        }
        if (!plc->text().trimmed().isEmpty() &&
            !plcRules("edt_raster1", "edt_raster2", "光栅1不能为空！", "光栅2不能为空！"))
            return false;
    }
    // Lane B has no board rules here; only the PLC rules apply, and only when a PLC address is
    // typed.
    if (box("ckb_raster_bEnabled")->isChecked() && !plc->text().trimmed().isEmpty() &&
        !plcRules("edt_raster3", "edt_raster4", "光栅3不能为空！", "光栅4不能为空！"))
        return false;
    return true;
}

bool TFrmConfig_carCamera::checkLights()
{
    QComboBox *lights[4];
    for (int i = 0; i < 4; ++i)
        lights[i] = findChild<QComboBox *>(QStringLiteral("edt_signalLight%1").arg(i + 1));
    // Each non-empty light is compared with the ones after it; the message names the earlier light
    // and focus goes to the later. E.g. lights 2 and 4 both on Y23 report 红绿灯2 and focus light 4.
    for (int i = 0; i < 3; ++i) {
        const QString mine = lights[i]->currentText();
        if (mine.isEmpty())
            continue;
        for (int j = i + 1; j < 4; ++j)
            if (lights[j]->currentText() == mine) {
                refuse(QStringLiteral("红绿灯%1重复 有多个值相同！").arg(i + 1), lights[j]);
                return false;
            }
    }
    return true;
}

// A double click on any line edit this dialog filters opens the printer chooser and is consumed;
// only the two printer fields install the filter.
bool TFrmConfig_carCamera::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (auto *e = qobject_cast<QLineEdit *>(watched)) {
            ChoosePrinter(e);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Uses the injected chooser if given, else the local printer dialog; the field changes only when a
// printer is chosen, and cancelling leaves it as it was.
void TFrmConfig_carCamera::ChoosePrinter(QLineEdit *field)
{
    const QStringList printers = m_options.printers();
    std::optional<QString> chosen;
    if (m_options.choosePrinter) {
        chosen = m_options.choosePrinter(printers, field->text());
    } else {
        TFrmLocalPrinter dlg(printers, field->text(), this);
        if (dlg.exec() == QDialog::Accepted)
            chosen = dlg.chosen();
    }
    if (chosen)
        field->setText(*chosen);
}

// The same pattern for serial ports: a choice replaces m_serial, which StoreTo writes on the next
// save.
void TFrmConfig_carCamera::EditSerialPorts()
{
    std::optional<SerialPortChoices> chosen;
    if (m_options.chooseSerial) {
        chosen = m_options.chooseSerial(m_serial);
    } else {
        TFrmMscommSettings dlg(m_serial, this);
        if (dlg.exec() == QDialog::Accepted)
            chosen = dlg.choices();
    }
    if (chosen)
        m_serial = *chosen;
}

// row is the position in m_cameras captured when the button was built.
void TFrmConfig_carCamera::OpenCamera(int row)
{
    if (row < 0 || row >= m_cameras.size())
        return;
    // Only a plain host (and port) goes to the browser, always as http.
    OpenInBrowser(m_cameras.at(row).ip->text());
}

// On a bad address, a failed open or a failed read nothing is painted, so the combos keep their
// old colours. Otherwise an input reading 1 paints red, any other reading blue, and an empty combo
// black.
void TFrmConfig_carCamera::TestCurtains()
{
    const QString address = static_cast<QLineEdit *>(w("edt_rasterIp"))->text().trimmed();
    QComboBox *inputs[4];
    for (int i = 0; i < 4; ++i)
        inputs[i] = findChild<QComboBox *>(QStringLiteral("edt_raster%1").arg(i + 1));
    if (!usableAddress(address) || !m_plc->Open(address, 0) || !m_plc->ReadPoints(QStringLiteral("X"), 12))
        return;
    for (QComboBox *c : inputs) {
        if (c->currentText().isEmpty()) {
            paint(c, kBlack);
            continue;
        }
        paint(c, m_plc->GetInput(c->currentText()) == QLatin1String("1") ? kRed : kBlue);
    }
}

// Each click flips the button between red and black and sends one state to all four light outputs:
// 1 when turning red, 2 when turning black. The button changes colour even when sending fails.
void TFrmConfig_carCamera::ToggleLights()
{
    auto *button = static_cast<QPushButton *>(w("BtnSignalLight"));
    const QString address = static_cast<QLineEdit *>(w("edt_rasterIp"))->text().trimmed();
    if (!usableAddress(address) || !m_plc->Open(address, 0)) {
        m_options.tell(QStringLiteral("连上不网口PLC地址: ") + address);
        return;
    }
    const bool toBlack = colourOf(button) == kRed;
    paint(button, toBlack ? kBlack : kRed);
    const int state = toBlack ? 2 : 1;
    if (!m_plc->SetSignalLights(state, state, state, state))
        m_options.tell(QStringLiteral("发送失败！") + m_plc->AppCaption());
}

// Connects the shared controller to the chosen side's typed address, passing 100 as the last
// argument, and reports a failed connection through tell; the controller is returned either way,
// so callers must check ok first.
TKavoController *TFrmConfig_carCamera::board(bool right, bool *ok)
{
    const QString address =
        static_cast<QLineEdit *>(w(right ? "edt_control_aRightIp" : "edt_control_aLeftIp"))->text().trimmed();
    *ok = usableAddress(address) && m_board->Connect(address, TKavoModbusTcp::kTypeBoard, 100);
    if (!*ok)
        m_options.tell(QStringLiteral("连上不设备地址: ") + address + QStringLiteral(" msg=") + m_board->AppMessage());
    return m_board.get();
}

// Reads the board's inputs and colours this side's curtain and light combos by what they show.
void TFrmConfig_carCamera::TestBoard(bool right)
{
    bool ok = false;
    TKavoController *b = board(right, &ok);
    if (!ok)
        return;
    if (!b->ReadInputs()) {
        m_options.tell(QStringLiteral("设备读取失败: ") + b->serverIpAddr() + QStringLiteral(" msg=") + b->AppMessage());
        return;
    }
    auto *curtain = static_cast<QComboBox *>(w(right ? "edt_control_aRightRaster" : "edt_control_aLeftRaster"));
    auto *light = static_cast<QComboBox *>(w(right ? "edt_control_aRightSignalLight" : "edt_control_aLeftSignalLight"));
    // Curtain item 1 reads leftRaster and item 2 rightRaster; item 0 leaves the combo unpainted. A
    // non-zero reading paints red, zero blue.
    const int raster = curtain->currentIndex() == 1 ? b->leftRaster : curtain->currentIndex() == 2 ? b->rightRaster : -1;
    if (raster >= 0)
        paint(curtain, raster ? kRed : kBlue);
    // Light items 1 and 2 read the left light state, 3 and 4 the right; items 1 and 3 are the
    // wirings where 0 means red. E.g. item 2 with left state 0: redOnZero is false, so true ==
    // false gives blue.
    const int wiring = light->currentIndex();
    if (wiring > 0) {
        const int state = wiring <= 2 ? b->leftSignalLight : b->rightSignalLight;
        const bool redOnZero = wiring == 1 || wiring == 3;
        paint(light, (state == 0) == redOnZero ? kRed : kBlue);
    }
}

// The button flips colour once connected, even with no wiring chosen; with a wiring, the level
// that shows that colour is sent to the left or right light.
void TFrmConfig_carCamera::ToggleBoardLight(bool right)
{
    auto *button = static_cast<QPushButton *>(w(right ? "BtnLightRight" : "BtnLightLeft"));
    bool ok = false;
    TKavoController *b = board(right, &ok);
    if (!ok)
        return;
    const int wiring =
        static_cast<QComboBox *>(w(right ? "edt_control_aRightSignalLight" : "edt_control_aLeftSignalLight"))
            ->currentIndex();
    const bool toBlack = colourOf(button) == kRed;
    paint(button, toBlack ? kBlack : kRed);
    // With no wiring chosen only the button colour changes.
    if (wiring <= 0)
        return;
    // The first value goes with black: 1 for "0 red 1 green" wirings, else 0.
    const bool redOnZero = wiring == 1 || wiring == 3;
    // E.g. wiring 1, where 0 is red, turning red: toBlack is false, false == true is false, so
    // level 0 is sent; turning black sends 1.
    const int level = toBlack == redOnZero ? 1 : 0;
    const bool sent = wiring <= 2 ? b->SetLeftLight(level) : b->SetRightLight(level);
    if (!sent)
        m_options.tell(QStringLiteral("发送失败！") + b->AppMessage());
}

// Speaks a fixed sample text; a failed connection has already been reported by board().
void TFrmConfig_carCamera::SpeakBoard(bool right)
{
    bool ok = false;
    TKavoController *b = board(right, &ok);
    if (ok && !b->SpeakText(QStringLiteral("闽KV0407未登记")))
        m_options.tell(QStringLiteral("发送失败！") + b->AppMessage());
}

// The three lines are sent in order and stop at the first failure.
void TFrmConfig_carCamera::ShowBoardLed(bool right)
{
    bool ok = false;
    TKavoController *b = board(right, &ok);
    if (!ok)
        return;
    const bool sent = b->ShowLine2(QStringLiteral("  0Kg ")) && b->ShowLine3(QStringLiteral("   ")) &&
                      b->ShowLine4(QStringLiteral("欢迎光临"));
    if (!sent)
        m_options.tell(QStringLiteral("发送失败！") + b->AppMessage());
}

void TFrmConfig_carCamera::SetBoardClock(bool right)
{
    bool ok = false;
    TKavoController *b = board(right, &ok);
    if (!ok)
        return;
    if (!b->SetClock(clock().now()) || !b->ShowLine1(QStringLiteral("无人计量")))
        m_options.tell(QStringLiteral("发送失败！") + b->AppMessage());
}

} // namespace st
