/*
 * Two back-office dialogs sit here, both working on one StationSettings reference and the shared
 * backend() session. TFrmWeightUrl lists server addresses stored under PW_WeightUrl1..4 and
 * PW_WeightUrlNet1..4 as radio buttons. It can refresh those settings from the meter config, and
 * on save it can test a login before accepting. TFrmConfig_publicWeight is a two-page wizard. The
 * login page checks the address, account and organisation, logs in and sets the session, then
 * loads the factory areas. The archive page checks and saves the weighbridge archive. The session
 * reaches the settings only through takeSession, and only after "下一步" succeeded.
 */
#include "screens/BackOfficeDialogs.h"

#include "backend/BackendClient.h"
#include "backend/IotApi.h"
#include "backend/MeterConfig.h"
#include "core/Address.h"
#include "core/DecimalFormat.h"
#include "core/Ids.h"
#include "core/Log.h"
#include "core/StationSettings.h"
#include "screens/Dialogs.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpressionValidator>
#include <QShortcut>
#include <QStackedWidget>
#include <QUrl>
#include <QVBoxLayout>

namespace st {

namespace {

// Auto-default is off so that pressing Enter in a field never clicks the first button of the
// dialog. Enter is handled only by the explicit returnPressed connections below.
QPushButton *button(QWidget *parent, const char *name, const QString &caption)
{
    auto *b = new QPushButton(caption, parent);
    b->setObjectName(QLatin1String(name));
    b->setAutoDefault(false);
    return b;
}

QLineEdit *field(QWidget *parent, const char *name)
{
    auto *e = new QLineEdit(parent);
    e->setObjectName(QLatin1String(name));
    return e;
}

QCheckBox *box(QWidget *parent, const char *name, const QString &caption)
{
    auto *c = new QCheckBox(caption, parent);
    c->setObjectName(QLatin1String(name));
    return c;
}

// Missing keys and JSON nulls give an empty string. Strings are read directly, because dump()
// would keep their quotes. Any other value is dumped as JSON text, so {"id": 7} and {"id": "7"}
// both give "7".
QString member(const nlohmann::json &o, const char *key)
{
    const auto it = o.find(key);
    if (it == o.end() || it->is_null())
        return {};
    return it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString::fromStdString(it->dump());
}

} // namespace

bool IsWebAddress(const QString &address)
{
    const QUrl url(address.trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) &&
           !url.host().isEmpty();
}

// Any text that IsPrivateAddress does not accept, including empty text, is labelled as an
// outer-network address.
QString AddressKindText(const QString &address)
{
    return IsPrivateAddress(address) ? QStringLiteral("内网地址") : QStringLiteral("外网地址");
}

// ---------------------------------------------------------------- TFrmWeightUrl

TFrmWeightUrl::TFrmWeightUrl(StationSettings &settings, Options options, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_options(std::move(options))
{
    setObjectName(QStringLiteral("TFrmWeightUrl"));
    setWindowTitle(QStringLiteral("称重服务器网址"));
    // When the caller injects no callbacks, messages go to a modal OK box and the config comes
    // from LoadMeterConfig.
    if (!m_options.tell)
        m_options.tell = [this](const QString &text) { TFrmOKMessage(text, this).exec(); };
    if (!m_options.loadConfig)
        m_options.loadConfig = [](MeterConfig &c) { return LoadMeterConfig(c); };

    auto *root = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    m_current = field(this, "edt_serverIp");
    m_current->setReadOnly(true);
    m_current->setText(m_options.current);
    m_currentKind = new QLabel(AddressKindText(m_options.current), this);
    m_currentKind->setObjectName(QStringLiteral("Lbl_serverIp"));
    auto *currentRow = new QHBoxLayout;
    currentRow->addWidget(m_current, 1);
    currentRow->addWidget(m_currentKind);
    form->addRow(QStringLiteral("当前后台地址:"), currentRow);
    root->addLayout(form);

    m_group = new QGroupBox(QStringLiteral("选择 网址切换 "), this);
    m_group->setObjectName(QStringLiteral("RadioGroup_url"));
    m_groupLayout = new QVBoxLayout(m_group);
    m_buttons = new QButtonGroup(this);
    // The button id is the candidate's index, set in rebuild(), so choose() can index m_candidates
    // directly.
    connect(m_buttons, &QButtonGroup::idClicked, this, &TFrmWeightUrl::choose);
    root->addWidget(m_group);

    auto *newForm = new QFormLayout;
    m_new = field(this, "edt_newIp");
    // This label starts with the kind of the current address. It changes only when the operator
    // types or picks a candidate.
    m_newKind = new QLabel(AddressKindText(m_options.current), this);
    m_newKind->setObjectName(QStringLiteral("Lbl_newIp"));
    auto *newRow = new QHBoxLayout;
    newRow->addWidget(m_new, 1);
    newRow->addWidget(m_newKind);
    newForm->addRow(QStringLiteral("新的后台地址:"), newRow);
    root->addLayout(newForm);
    // textEdited fires only for typing, not for setText. That is why choose() updates this label
    // itself.
    connect(m_new, &QLineEdit::textEdited, this,
            [this](const QString &text) { m_newKind->setText(AddressKindText(text)); });

    auto *buttons = new QHBoxLayout;
    auto *save = button(this, "BtnSave", QStringLiteral("保存更新"));
    auto *cancel = button(this, "BtnCancel", QStringLiteral("取消"));
    auto *download = button(this, "BtnDownload", QStringLiteral("下载配置"));
    buttons->addWidget(save);
    buttons->addWidget(cancel);
    buttons->addWidget(download);
    root->addLayout(buttons);
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(download, &QPushButton::clicked, this, [this] { DownloadCandidates(); });
    // Ctrl+S goes through the same Save() path as the button.
    auto *saveKey = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_S), this);
    connect(saveKey, &QShortcut::activated, this, [this] { Save(); });
    // The radio buttons need m_group, m_groupLayout and m_buttons, so this call must come after
    // they are built.
    rebuild();
}

void TFrmWeightUrl::rebuild()
{
    // Each old radio is taken out of the group before it is deleted, so the group never holds a
    // dangling pointer when it is rebuilt after a download.
    for (QAbstractButton *b : m_buttons->buttons()) {
        m_buttons->removeButton(b);
        delete b;
    }
    m_candidates.clear();
    for (const char *pattern : {"PW_WeightUrl%1", "PW_WeightUrlNet%1"})
        for (int i = 1; i <= 4; ++i) {
            const QString v = m_settings.value(QString::fromLatin1(pattern).arg(i)).trimmed();
            // Only web addresses are offered: the session talks http(s) and nothing else.
            if (!v.isEmpty() && v != QLatin1String("0") && IsWebAddress(v))
                m_candidates << v;
        }
    if (m_candidates.isEmpty())
        m_candidates << kBuiltInAddress;
    for (int i = 0; i < m_candidates.size(); ++i) {
        auto *r = new QRadioButton(m_candidates.at(i), m_group);
        r->setObjectName(QStringLiteral("Radio_url%1").arg(i));
        m_buttons->addButton(r, i);
        m_groupLayout->addWidget(r);
    }
}

// Ids outside the list are ignored. The radio is checked here as well, so a direct call looks the
// same as a click.
void TFrmWeightUrl::choose(int index)
{
    if (index < 0 || index >= m_candidates.size())
        return;
    if (auto *b = m_buttons->button(index))
        b->setChecked(true);
    m_new->setText(m_candidates.at(index));
    m_newKind->setText(AddressKindText(m_candidates.at(index)));
}

QString TFrmWeightUrl::newAddress() const { return m_new->text().trimmed(); }

// Checks run in order: empty, then not a web address. Each refusal keeps the dialog open and moves
// focus to the field at fault. With loginTest, the stored account, organisation and stored
// password value are tried against the new address, and a failure also keeps the dialog open. The
// settings are not written here; the caller reads newAddress() after acceptance.
bool TFrmWeightUrl::Save()
{
    const QString address = newAddress();
    if (address.isEmpty()) {
        m_options.tell(QStringLiteral("选择 新的网址？"));
        m_group->setFocus();
        return false;
    }
    if (!IsWebAddress(address)) {
        m_options.tell(QStringLiteral("新的后台地址 必须以 http:// 或 https:// 开头"));
        m_new->setFocus();
        return false;
    }
    if (m_options.loginTest) {
        const QString user = m_settings.value(keys::LoginUser);
        const QString tissue = m_settings.value(keys::LoginTissueId);
        const QString digest = m_settings.value(keys::LoginPwd);
        if (!backend().Login(address, user, tissue, false, digest)) {
            m_options.tell(QStringLiteral("登录错误，账号或密码错误【或网络不通】"));
            return false;
        }
        m_options.tell(QStringLiteral("登录成功"));
        backend().SetSession(address, user, tissue, false, digest);
    }
    m_accepted = true;
    accept();
    return true;
}

// A blank stored password is taken to mean there is no login yet. A failed config load shows the
// same message.
bool TFrmWeightUrl::DownloadCandidates()
{
    if (m_settings.value(keys::LoginPwd).trimmed().isEmpty()) {
        m_options.tell(QStringLiteral("还未登录，无法下载【或网络不通】"));
        return false;
    }
    MeterConfig config;
    if (!m_options.loadConfig(config)) {
        m_options.tell(QStringLiteral("还未登录，无法下载【或网络不通】"));
        return false;
    }
    // Each config item fills four settings. configName goes to slot 1 and configValue2..4 go to
    // slots 2..4; for example, item weightUrl fills PW_WeightUrl1..4. The values are written
    // trimmed even when empty, which erases older slots, and rebuild() then filters them.
    const struct {
        const char *configNo;
        const char *pattern;
    } items[] = {{"weightUrl", "PW_WeightUrl%1"}, {"weightUrlNet", "PW_WeightUrlNet%1"}};
    for (const auto &it : items) {
        const TPWBaseConfig &c = config.item(QLatin1String(it.configNo));
        const QString values[] = {c.configName, c.configValue2, c.configValue3, c.configValue4};
        for (int i = 0; i < 4; ++i)
            m_settings.setValue(QString::fromLatin1(it.pattern).arg(i + 1), values[i].trimmed());
    }
    rebuild();
    return true;
}

// ------------------------------------------------------- TFrmConfig_publicWeight

TFrmConfig_publicWeight::TFrmConfig_publicWeight(StationSettings &settings, const TPWBaseLoadometer &archive,
                                                 Options options, QWidget *parent)
    : QDialog(parent)
    , m_settings(settings)
    , m_archive(archive)
    , m_options(std::move(options))
{
    // Unless the caller injects a handler, messages go to a modal OK box.
    setObjectName(QStringLiteral("TFrmConfig_publicWeight"));
    setWindowTitle(QStringLiteral("后台设置"));
    if (!m_options.tell)
        m_options.tell = [this](const QString &text) { TFrmOKMessage(text, this).exec(); };

    auto *root = new QVBoxLayout(this);
    // The login page is added first and the archive page second. Page switching uses these stack
    // positions.
    m_pages = new QStackedWidget(this);
    m_pages->setObjectName(QStringLiteral("PageControl1"));
    root->addWidget(m_pages);

    // Page "后台信息信息".
    auto *login = new QWidget(m_pages);
    login->setObjectName(QStringLiteral("TabSheet_login"));
    login->setWindowTitle(QStringLiteral("后台信息信息"));
    auto *loginForm = new QFormLayout(login);
    m_serverIp = field(login, "edt_serverIp");
    m_loginUser = field(login, "edt_loginUser");
    m_realName = field(login, "edt_realName");
    m_realName->setReadOnly(true);
    m_loginPwd = field(login, "edt_loginPwd");
    m_loginPwd->setEchoMode(QLineEdit::Password);
    // Each organisation item shows "id-name" and carries the id as item data, which tissueId()
    // reads.
    m_tissues = new QComboBox(login);
    m_tissues->setObjectName(QStringLiteral("edt_loginTissue"));
    loginForm->addRow(QStringLiteral("后台地址"), m_serverIp);
    loginForm->addRow(QStringLiteral("登录账号"), m_loginUser);
    loginForm->addRow(QStringLiteral("登录名称"), m_realName);
    loginForm->addRow(QStringLiteral("登录密码"), m_loginPwd);
    loginForm->addRow(QStringLiteral("登录组织"), m_tissues);
    auto *loginButtons = new QHBoxLayout;
    auto *test = button(login, "BtnLoginTest", QStringLiteral("登录测试"));
    auto *next = button(login, "BtnNext", QStringLiteral("下一步"));
    auto *quit = button(login, "BtnCancel", QStringLiteral("取消退出"));
    auto *switchUrl = button(login, "BtnSwitchUrl", QStringLiteral("内外网切换"));
    auto *tissues = button(login, "BtnTissue", QStringLiteral("获取组织"));
    for (QPushButton *b : {test, next, quit, switchUrl, tissues})
        loginButtons->addWidget(b);
    loginForm->addRow(loginButtons);
    connect(test, &QPushButton::clicked, this, [this] { TestLogin(); });
    connect(next, &QPushButton::clicked, this, [this] { Next(); });
    connect(quit, &QPushButton::clicked, this, &QDialog::reject);
    connect(switchUrl, &QPushButton::clicked, this, &TFrmConfig_publicWeight::SwitchAddress);
    connect(tissues, &QPushButton::clicked, this, [this] { FetchTissues(); });
    // Enter in the password field moves on only when a password was typed.
    connect(m_loginPwd, &QLineEdit::returnPressed, this, [this] {
        if (!m_loginPwd->text().isEmpty())
            Next();
    });
    m_pages->addWidget(login);

    // Page "地磅档案".
    auto *device = new QWidget(m_pages);
    device->setObjectName(QStringLiteral("TabSheet_device"));
    device->setWindowTitle(QStringLiteral("地磅档案"));
    auto *deviceForm = new QFormLayout(device);
    m_deviceId = field(device, "edt_deviceId");
    // The archive belongs to this station's machine code.
    m_deviceId->setReadOnly(true);
    m_loadometerNo = field(device, "edt_loadometerNo");
    m_loadometerName = field(device, "edt_loadometerName");
    m_loadometerPhone = field(device, "edt_loadometerPhone");
    m_reprintPassword = field(device, "edt_reprintPassword");
    m_reprintPassword->setEchoMode(QLineEdit::Password);
    // Only digits are accepted. The pattern also matches empty text, so Save() checks for empty
    // separately.
    m_reprintPassword->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\d*")), m_reprintPassword));
    // The weighbridge type is saved as its index, 0 to 4.
    m_tMark = new QComboBox(device);
    m_tMark->setObjectName(QStringLiteral("edt_tmark"));
    m_tMark->addItems({QStringLiteral("通用计量"), QStringLiteral("销售计量"), QStringLiteral("采购计量"),
                       QStringLiteral("仓库调拨"), QStringLiteral("调拨计量(运单优先)")});
    m_commParity = new QComboBox(device);
    m_commParity->setObjectName(QStringLiteral("edt_commParity"));
    // The empty-scale weight is saved as the chosen text itself.
    m_commParity->addItems({QStringLiteral("0"), QStringLiteral("0.02"), QStringLiteral("0.04"), QStringLiteral("0.1"),
                            QStringLiteral("0.2"), QStringLiteral("0.4"), QStringLiteral("0.8"), QStringLiteral("1")});
    m_areas = new QComboBox(device);
    m_areas->setObjectName(QStringLiteral("edt_factoryAreaList"));
    // These two checkboxes are stored in the archive's commPort and commStopBits fields as on/off
    // flags.
    m_commPort = box(device, "edt_commPort", QStringLiteral("改车牌需密码"));
    m_commStopBits = box(device, "edt_commStopBits", QStringLiteral("下地磅需提醒"));
    m_repeat = box(device, "edt_enabledRepeatMetering", QStringLiteral("启用复磅计量"));
    m_inside = box(device, "edt_enabledInsideMetering", QStringLiteral("启用内转绑卡"));
    m_ship = box(device, "edt_enabledShipMetering", QStringLiteral("启用船运计量"));
    m_tare = box(device, "edt_enabledTareMetering", QStringLiteral("启用动态皮重"));
    m_carLog = box(device, "edt_enabledCarLog", QStringLiteral("启用小车白名单"));
    m_carWay = box(device, "edt_enabledCarWay", QStringLiteral("启用货车运单"));
    m_carLogDoor = box(device, "edt_enabledCarLogDoor", QStringLiteral("启用通道白名单"));
    m_doorInside = box(device, "edt_doorInside", QStringLiteral("启用厂内标识"));
    deviceForm->addRow(QStringLiteral("设备Id"), m_deviceId);
    deviceForm->addRow(QStringLiteral("地磅NO"), m_loadometerNo);
    deviceForm->addRow(QStringLiteral("地磅地址"), m_loadometerName);
    deviceForm->addRow(QStringLiteral("现场员电话"), m_loadometerPhone);
    deviceForm->addRow(QStringLiteral("操作密码"), m_reprintPassword);
    deviceForm->addRow(QStringLiteral("地磅类型"), m_tMark);
    deviceForm->addRow(QStringLiteral("空磅重量"), m_commParity);
    deviceForm->addRow(QStringLiteral("所属区域"), m_areas);
    for (QCheckBox *c :
         {m_commPort, m_commStopBits, m_repeat, m_inside, m_ship, m_tare, m_carLog, m_carWay, m_carLogDoor, m_doorInside})
        deviceForm->addRow(c);
    auto *deviceButtons = new QHBoxLayout;
    auto *save = button(device, "BtnSave", QStringLiteral("保存更新"));
    auto *finish = button(device, "BtnFinish", QStringLiteral("完成"));
    deviceButtons->addWidget(save);
    deviceButtons->addWidget(finish);
    deviceForm->addRow(deviceButtons);
    connect(save, &QPushButton::clicked, this, [this] { Save(); });
    connect(finish, &QPushButton::clicked, this, &TFrmConfig_publicWeight::Finish);
    connect(m_reprintPassword, &QLineEdit::returnPressed, this, [this] {
        if (!m_reprintPassword->text().isEmpty())
            Save();
    });
    m_pages->addWidget(device);

    // Creation: the switches this variant offers.
    if (m_options.gateMode) {
        for (QCheckBox *c : {m_repeat, m_tare, m_inside, m_ship})
            c->setVisible(false);
        m_carLog->setChecked(true);
        for (QCheckBox *c : {m_carLogDoor, m_carWay, m_doorInside})
            c->setChecked(false);
    } else {
        m_repeat->setEnabled(false);
        m_repeat->setChecked(true);
        m_carLog->setChecked(false);
        m_carLogDoor->setChecked(false);
        m_carWay->setText(QStringLiteral("启用进出厂日志【货车门禁】"));
        m_carWay->setChecked(false);
        m_doorInside->setVisible(false);
        m_doorInside->setChecked(true);
    }

    // Showing: the archive and the session.
    const TPWBaseLoadometer &a = m_archive;
    // A blank archive device id falls back to the station's machine code.
    m_deviceId->setText(a.deviceId().trimmed().isEmpty() ? settings.value(keys::MachineCode) : a.deviceId());
    m_loadometerNo->setText(a.loadometerNo());
    m_loadometerName->setText(a.loadometerName());
    m_loadometerPhone->setText(a.loadometerPhone());
    // A missing, unparsable or out-of-range type selects index 0. For example, "3" selects 仓库调拨
    // and "7" selects 通用计量.
    const auto mark = ParseWholeNumber(a.tMark().trimmed());
    m_tMark->setCurrentIndex(mark && *mark >= 0 && *mark < m_tMark->count() ? int(*mark) : 0);
    // For these two flags any value other than "0", including empty, counts as checked.
    m_commPort->setChecked(a.commPort().trimmed() != QLatin1String("0"));
    m_commStopBits->setChecked(a.commStopBits().trimmed() != QLatin1String("0"));
    // The stored weight is formatted with the 0.### pattern before it is looked up in the list.
    // Text that matches no item selects "0".
    const int parity = m_commParity->findText(FormatDecimal(a.commParity().trimmed(), QStringLiteral("0.###")));
    m_commParity->setCurrentIndex(parity < 0 ? 0 : parity);
    // Only the exact text "1", after trimming, counts as on; "0", empty or "true" are all off.
    const auto on = [](const QString &v) { return v.trimmed() == QLatin1String("1"); };
    m_repeat->setChecked(on(a.enabledRepeatMetering()));
    m_inside->setChecked(on(a.enabledInsideMetering()));
    m_ship->setChecked(on(a.enabledShipMetering()));
    m_tare->setChecked(on(a.enabledTareMetering()));
    m_carLog->setChecked(on(a.enabledCarLog()));
    m_carWay->setChecked(on(a.enabledCarWay()));
    m_carLogDoor->setChecked(on(a.enabledCarLogDoor()));
    m_doorInside->setChecked(on(a.doorInside()));
    // In the non-gate variant the repeat-metering box is visible but disabled, so it is forced
    // back on whatever the archive says. In gate mode it is hidden and keeps the archive value.
    if (!m_repeat->isHidden() && !m_repeat->isEnabled())
        m_repeat->setChecked(true);

    m_serverIp->setText(settings.value(keys::PlatformUrl));
    m_loginUser->setText(settings.value(keys::LoginUser));
    m_realName->setText(backend().nickName);
    // A stored organisation is shown in advance, so logging in needs no "获取组织" first.
    const QString storedTissue = settings.value(keys::LoginTissueId).trimmed();
    if (!storedTissue.isEmpty())
        m_tissues->addItem(storedTissue + QLatin1Char('-') + settings.value(QStringLiteral("PW_LoginTissueName")),
                           storedTissue);
    m_pages->setCurrentIndex(LoginPage);
}

// The cursor goes to the address when it is blank and to the password otherwise.
void TFrmConfig_publicWeight::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_pages->currentIndex() == LoginPage)
        (m_serverIp->text().trimmed().isEmpty() ? m_serverIp : m_loginPwd)->setFocus();
}

int TFrmConfig_publicWeight::page() const { return m_pages->currentIndex(); }

void TFrmConfig_publicWeight::refuse(const QString &text, QWidget *focus)
{
    m_options.tell(text);
    if (focus)
        focus->setFocus();
}

// With no selection the result is empty. The item data is preferred; without it the text before
// the first "-" is used, so "12-North plant" gives "12".
QString TFrmConfig_publicWeight::tissueId() const
{
    if (m_tissues->currentIndex() < 0)
        return {};
    const QVariant data = m_tissues->currentData();
    return data.isValid() ? data.toString() : m_tissues->currentText().section(QLatin1Char('-'), 0, 0);
}

bool TFrmConfig_publicWeight::addressChecks()
{
    if (m_serverIp->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("后台地址 不能为空？"), m_serverIp);
        return false;
    }
    if (!IsWebAddress(m_serverIp->text())) {
        refuse(QStringLiteral("后台地址 必须以 http:// 或 https:// 开头"), m_serverIp);
        return false;
    }
    return true;
}

// The organisation is not checked here, because this call is what fills the organisation list. On
// success the answer's message becomes the shown name. The list is rebuilt from the object
// elements of the data array and others are skipped. An empty array leaves the box empty but still
// returns true.
bool TFrmConfig_publicWeight::FetchTissues()
{
    if (!addressChecks())
        return false;
    if (m_loginUser->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("登录账号不能为空！"), m_loginUser);
        return false;
    }
    const QString result = backend().GetUserTissueList(m_serverIp->text().trimmed(), m_loginUser->text().trimmed());
    const Answer a = ReadAnswer(result);
    if (!a.ok()) {
        refuse(QStringLiteral("获取登录组织失败？ 或 未设置组织权限"));
        return false;
    }
    m_realName->setText(a.message());
    m_tissues->clear();
    if (a.data().is_array())
        for (const nlohmann::json &e : a.data()) {
            if (!e.is_object())
                continue;
            const QString id = member(e, "id").trimmed();
            m_tissues->addItem(id + QLatin1Char('-') + member(e, "tissueName"), id);
        }
    if (m_tissues->count() > 0)
        m_tissues->setCurrentIndex(0);
    return true;
}

// Checks run in this order: address, account, organisation. Each refusal moves focus to the field
// at fault.
bool TFrmConfig_publicWeight::loginChecks()
{
    if (!addressChecks())
        return false;
    if (m_loginUser->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("登录账号 不能为空？"), m_loginUser);
        return false;
    }
    if (tissueId().trimmed().isEmpty()) {
        refuse(QStringLiteral("登录组织 不能为空？"), m_tissues);
        return false;
    }
    return true;
}

// The typed password is sent as its MD5 hex digest. SetSession is not called and m_sessionSet
// stays false, so a test login is never stored by Finish or Save.
bool TFrmConfig_publicWeight::TestLogin()
{
    if (!loginChecks())
        return false;
    const bool ok = backend().Login(m_serverIp->text(), m_loginUser->text(), tissueId(), false,
                                    Md5Hex(m_loginPwd->text()));
    m_options.tell(ok ? QStringLiteral("登录成功") : QStringLiteral("登录错误，账号或密码错误"));
    return ok;
}

// On success the session is set, m_sessionSet is marked and the areas are loaded. A failed area
// load does not stop the page switch; Save() later refuses an empty area.
bool TFrmConfig_publicWeight::Next()
{
    if (!loginChecks())
        return false;
    const QString digest = Md5Hex(m_loginPwd->text());
    if (!backend().Login(m_serverIp->text(), m_loginUser->text(), tissueId(), false, digest)) {
        m_options.tell(QStringLiteral("登录错误，账号或密码错误"));
        return false;
    }
    m_options.tell(QStringLiteral("登录成功"));
    backend().SetSession(m_serverIp->text(), m_loginUser->text(), tissueId(), true, digest);
    // A blank organisation name is taken from the shown text after the first "-". For example,
    // "12-North-East" gives "North-East".
    if (backend().loginTissueName.trimmed().isEmpty())
        backend().loginTissueName = m_tissues->currentText().section(QLatin1Char('-'), 1);
    m_sessionSet = true;
    LoadAreas();
    m_pages->setCurrentIndex(ArchivePage);
    m_reprintPassword->setFocus();
    return true;
}

// The query asks for enabled areas (forbidStatus "0"), page 1 with up to 50 rows. The rows must be
// an array under data.list. A missing list is logged with secrets masked. An empty list returns
// false and leaves the previous items in place.
bool TFrmConfig_publicWeight::LoadAreas()
{
    TMeterFactoryArea filter;
    filter.forbidStatus() = QStringLiteral("0");
    try {
        const QString result = QueryFactoryAreaPage(ApiContext{}, filter, 1, 50);
        const Answer a = ReadAnswer(result);
        const nlohmann::json *list = nullptr;
        if (a.ok() && a.data().is_object()) {
            const auto it = a.data().find("list");
            if (it != a.data().end() && it->is_array())
                list = &*it;
        }
        if (!list) {
            Log::LogFail(QStringLiteral("工厂区域接口失败") + MaskSecrets(result));
            return false;
        }
        if (list->empty())
            return false;
        m_areas->clear();
        int chosen = 0;
        for (const nlohmann::json &e : *list) {
            if (!e.is_object())
                continue;
            const QString id = member(e, "id").trimmed();
            // The shown text may hold "-" in the name: the id travels as item data.
            m_areas->addItem(member(e, "areaName") + QLatin1Char('-') + id, id);
            // The archive's current area is preselected; if it is not found, the first item is
            // used.
            if (id == m_archive.idMedFactoryArea().trimmed())
                chosen = m_areas->count() - 1;
        }
        // When every element was skipped, the box is empty and has no selection.
        m_areas->setCurrentIndex(m_areas->count() > 0 ? chosen : -1);
        return true;
    } catch (const std::exception &e) {
        Log::LogError(QStringLiteral("工厂区域接口报错") + QString::fromLocal8Bit(e.what()));
        return false;
    }
}

// The checks run in order: area, number, address, password, device id. Each refusal focuses the
// field at fault. A fresh archive is built from the controls alone, so archive fields not set here
// are not carried over.
bool TFrmConfig_publicWeight::Save()
{
    const QString area = m_areas->currentIndex() >= 0 ? m_areas->currentData().toString().trimmed() : QString();
    if (area.isEmpty()) {
        refuse(QStringLiteral("区域不能为空？"), m_areas);
        return false;
    }
    if (m_loadometerNo->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("地磅编号 不能为空？"), m_loadometerNo);
        return false;
    }
    if (m_loadometerName->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("地磅地址 不能为空？"), m_loadometerName);
        return false;
    }
    if (m_reprintPassword->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("操作密码 不能为空？"), m_reprintPassword);
        return false;
    }
    if (m_deviceId->text().trimmed().isEmpty()) {
        refuse(QStringLiteral("设备Id 不能为空？"), m_deviceId);
        return false;
    }
    TPWBaseLoadometer a;
    const auto flag = [](const QCheckBox *c) { return c->isChecked() ? QStringLiteral("1") : QStringLiteral("0"); };
    a.deviceId() = m_deviceId->text().trimmed();
    a.deviceType() = QStringLiteral("0");
    a.doorFlag() = m_options.gateMode ? QStringLiteral("1") : QStringLiteral("0");
    a.idMedFactoryArea() = area;
    a.loadometerNo() = m_loadometerNo->text().trimmed();
    a.loadometerName() = m_loadometerName->text().trimmed();
    a.loadometerPhone() = m_loadometerPhone->text().trimmed();
    // The operation password is stored as the MD5 hex digest of the trimmed digits.
    a.reprintPassword() = Md5Hex(m_reprintPassword->text().trimmed());
    a.tMark() = QString::number(std::max(0, m_tMark->currentIndex()));
    a.commPort() = flag(m_commPort);
    a.commStopBits() = flag(m_commStopBits);
    a.commParity() = m_commParity->currentText();
    a.enabledRepeatMetering() = flag(m_repeat);
    a.enabledInsideMetering() = flag(m_inside);
    a.enabledShipMetering() = flag(m_ship);
    a.enabledTareMetering() = flag(m_tare);
    a.enabledCarLog() = flag(m_carLog);
    a.enabledCarLogDoor() = flag(m_carLogDoor);
    a.doorInside() = flag(m_doorInside);
    a.enabledCarWay() = flag(m_carWay);
    // A single checkbox drives both the truck waybill flag and its door counterpart.
    a.enabledCarWayDoor() = flag(m_carWay);
    // In the non-gate variant the hidden "in plant" flag is the inverse of the waybill flag. For
    // example, m_carWay checked gives doorInside "0".
    if (!m_options.gateMode)
        a.doorInside() = m_carWay->isChecked() ? QStringLiteral("0") : QStringLiteral("1");
    if (!SaveDeviceArchive(a)) {
        // The archive's own message is shown when there is one, and a generic text otherwise.
        m_options.tell(a.lastMessage().isEmpty() ? QStringLiteral("设备档案保存失败") : a.lastMessage());
        return false;
    }
    m_archive = a;
    takeSession();
    m_accepted = true;
    accept();
    return true;
}

// The dialog closes as accepted without saving the archive. A session from "下一步" is still stored.
void TFrmConfig_publicWeight::Finish()
{
    takeSession();
    m_accepted = true;
    accept();
}

// The values are copied from the live backend session, not from the edit fields. Edits made after
// "下一步" are therefore not stored.
void TFrmConfig_publicWeight::takeSession()
{
    // Only a session that logged in through "下一步" becomes the station's.
    if (!m_sessionSet)
        return;
    const BackendClient &b = backend();
    m_settings.setValue(keys::PlatformUrl, b.platformUrl);
    m_settings.setValue(keys::LoginUser, b.loginUser);
    m_settings.setValue(keys::LoginTissueId, b.loginTissueId);
    m_settings.setValue(QStringLiteral("PW_LoginTissueName"), b.loginTissueName);
    m_settings.setValue(keys::LoginPwd, b.loginPwd);
}

// An injected chooser takes priority. Otherwise TFrmWeightUrl runs without a login test.
// Cancelling, or a chooser that returns nothing, leaves the address unchanged. A chosen address
// only fills the field; it is stored through a later "下一步".
void TFrmConfig_publicWeight::SwitchAddress()
{
    std::optional<QString> chosen;
    if (m_options.switchAddress) {
        chosen = m_options.switchAddress(m_serverIp->text());
    } else {
        TFrmWeightUrl::Options o;
        o.current = m_serverIp->text();
        o.loginTest = false;
        TFrmWeightUrl dlg(m_settings, o, this);
        if (dlg.exec() == QDialog::Accepted)
            chosen = dlg.newAddress();
    }
    if (chosen)
        m_serverIp->setText(*chosen);
}

} // namespace st
