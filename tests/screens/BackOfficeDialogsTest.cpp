// The back-office wizard, the address dialog and the operation-password
// prompt, driven as the operator does; the wizard and the address dialog
// talk to the development back office in-process.

#include "component/BackOfficeFixture.h"

#include "RecordFamilies.h"
#include "backend/DeviceArchive.h"
#include "core/StationSettings.h"
#include "screens/BackOfficeDialogs.h"
#include "screens/Dialogs.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDirIterator>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The device id the wizard registers; the first test reads the archive back under it.
const QString kNewDevice = QStringLiteral("9A8B7C6D-0000-4000-8000-0000000000B2");

template <typename T> T *child(QWidget *w, const char *name)
{
    T *c = w->findChild<T *>(QLatin1String(name));
    EXPECT_NE(c, nullptr) << name;
    return c;
}

void type(QLineEdit *e, const QString &text)
{
    // The same clearing as in the other screen tests: focus, select-all, then Delete.
    e->setFocus();
    e->selectAll();
    QTest::keyClick(e, Qt::Key_Delete);
    // The test keyboard knows ASCII only: other text comes as an input method would give it.
    bool ascii = true;
    for (QChar c : text)
        ascii = ascii && c.unicode() < 0x80;
    // ASCII text goes key by key, through any validator on the field; other text is inserted in
    // one piece.
    if (ascii)
        QTest::keyClicks(e, text);
    else
        e->insert(text);
}

void click(QWidget *w, const char *name) { QTest::mouseClick(child<QPushButton>(w, name), Qt::LeftButton); }

class BackOfficeDialogsTest : public BackOfficeFixture {
protected:
    st::StationSettings settings;
    // Messages the dialogs pass to their tell callback, in order.
    QStringList told;

    // Every log file joined: secrets must not show up there.
    QString allLogs() const
    {
        QString text;
        // Reads every file under the log folder, whatever its extension.
        QDirIterator it(home.paths().log(), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile f(it.next());
            if (f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    // Builds and shows the wizard with its messages routed into told.
    std::unique_ptr<st::TFrmConfig_publicWeight> wizard(const st::TPWBaseLoadometer &archive)
    {
        st::TFrmConfig_publicWeight::Options o;
        o.tell = [this](const QString &t) { told << t; };
        auto w = std::make_unique<st::TFrmConfig_publicWeight>(settings, archive, o);
        w->show();
        return w;
    }
    // Returns the store id, as text, of the factory area with this name. It is empty when none
    // matches, and the last match wins if several do.
    QString areaId(const char *name)
    {
        QString id;
        backOffice().run([&](sim::BackOfficeSim &s) {
            for (const auto &r : s.store().all(sim::families::factoryArea().name))
                if (QString::fromStdString(r.doc.value("areaName", std::string())) == QString::fromUtf8(name))
                    id = QString::number(r.id);
        });
        return id;
    }
};

TEST_F(BackOfficeDialogsTest, WizardRegistersANewStationEndToEnd)
{
    // An area whose name holds "-": the id must still be the one saved.
    backOffice().run([](sim::BackOfficeSim &s) {
        s.store().insert(sim::families::factoryArea().name,
                         {{"areaName", "办公区-东"}, {"areaCode", "A09"}, {"forbidStatus", "0"}, {"deleteFlag", "0"},
                          {"tissueId", "101"}, {"tissueName", "示范建材有限公司"}});
    });
    const QString officeArea = areaId("办公区-东");
    ASSERT_FALSE(officeArea.isEmpty());
    // The wizard opens with this stored address and an empty password; the simulator's address is
    // typed in below.
    settings.setValue(st::keys::PlatformUrl, QStringLiteral("http://10.0.0.1:1/"));
    settings.setValue(st::keys::LoginPwd, QString());
    st::TPWBaseLoadometer archive;
    // tMark "7" lies past the list of kinds and shows as the generic kind, and commParity "0.40"
    // shows as "0.4".
    archive.deviceId() = kNewDevice;
    archive.tMark() = QStringLiteral("7");
    archive.commParity() = QStringLiteral("0.40");
    auto w = wizard(archive);
    EXPECT_EQ(w->windowTitle(), "后台设置");
    EXPECT_EQ(child<QComboBox>(w.get(), "edt_tmark")->currentText(), "通用计量") << "a kind beyond the list";
    EXPECT_EQ(child<QComboBox>(w.get(), "edt_commParity")->currentText(), "0.4");
    EXPECT_TRUE(child<QCheckBox>(w.get(), "edt_enabledRepeatMetering")->isChecked());
    EXPECT_EQ(child<QCheckBox>(w.get(), "edt_enabledCarWay")->text(), "启用进出厂日志【货车门禁】");

    // Login test without an organisation: refused before any request.
    type(child<QLineEdit>(w.get(), "edt_serverIp"), baseUrl());
    // The request count before the click, to prove that the refusal sent nothing.
    const int before = backOffice().requests().count(QStringLiteral("api/sys/login"));
    click(w.get(), "BtnLoginTest");
    EXPECT_EQ(told.value(0), "登录组织 不能为空？");
    EXPECT_EQ(backOffice().requests().count(QStringLiteral("api/sys/login")), before);

    // Fetching organisations lists them as id-name and fills in the user's real name.
    click(w.get(), "BtnTissue");
    auto *tissues = child<QComboBox>(w.get(), "edt_loginTissue");
    ASSERT_EQ(tissues->count(), 2);
    EXPECT_EQ(tissues->itemText(0), "101-示范建材有限公司");
    EXPECT_EQ(child<QLineEdit>(w.get(), "edt_realName")->text(), "王示范");

    // A wrong password keeps the wizard on its first page and the settings untouched.
    told.clear();
    type(child<QLineEdit>(w.get(), "edt_loginPwd"), "654321");
    // A wrong password is refused and the wizard stays on the login page.
    click(w.get(), "BtnNext");
    EXPECT_EQ(told, QStringList{"登录错误，账号或密码错误"});
    EXPECT_EQ(w->page(), st::TFrmConfig_publicWeight::LoginPage);

    told.clear();
    type(child<QLineEdit>(w.get(), "edt_loginPwd"), "123456");
    // Return in the password field acts as Next.
    QTest::keyClick(child<QLineEdit>(w.get(), "edt_loginPwd"), Qt::Key_Return);
    EXPECT_EQ(told, QStringList{"登录成功"});
    ASSERT_EQ(w->page(), st::TFrmConfig_publicWeight::ArchivePage);
    // The client session takes the new address at login, while the stored settings wait for
    // acceptance.
    EXPECT_EQ(client.platformUrl, baseUrl()) << "the session follows the wizard";
    EXPECT_TRUE(settings.value(st::keys::LoginPwd).isEmpty()) << "settings change only on acceptance";

    auto *areas = child<QComboBox>(w.get(), "edt_factoryAreaList");
    // The area items read name-id, so the saved area is looked up by its full text.
    const int office = areas->findText(QStringLiteral("办公区-东-") + officeArea);
    ASSERT_GE(office, 0) << areas->currentText().toStdString();

    told.clear();
    click(w.get(), "BtnSave");
    // Save checks the required fields first; here the station number is the first one missing.
    EXPECT_EQ(told, QStringList{"地磅编号 不能为空？"});
    type(child<QLineEdit>(w.get(), "edt_loadometerNo"), "07");
    type(child<QLineEdit>(w.get(), "edt_loadometerName"), "七号磅");
    auto *operation = child<QLineEdit>(w.get(), "edt_reprintPassword");
    type(operation, "24-6a8x0");
    // The operation-password field keeps only digits, so "24-6a8x0" becomes "24680".
    EXPECT_EQ(operation->text(), "24680") << "digits only";
    EXPECT_EQ(operation->echoMode(), QLineEdit::Password);
    areas->setCurrentIndex(office);
    // The kind at index 2 is saved as tMark "2".
    child<QComboBox>(w.get(), "edt_tmark")->setCurrentIndex(2);
    child<QCheckBox>(w.get(), "edt_enabledCarWay")->click();
    told.clear();
    // Return in the operation-password field saves and accepts the wizard.
    QTest::keyClick(operation, Qt::Key_Return);
    ASSERT_TRUE(w->accepted()) << told.join(" | ").toStdString();

    // The back office now holds the station.
    std::optional<nlohmann::ordered_json> saved;
    backOffice().run([&](sim::BackOfficeSim &s) { saved = s.deviceArchive(kNewDevice); });
    ASSERT_TRUE(saved.has_value());
    // Non-string values are compared through their JSON dump, so a number and a string both read
    // as text.
    const auto text = [&](const char *k) {
        const auto &v = (*saved)[k];
        return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString::fromStdString(v.dump());
    };
    EXPECT_EQ(text("loadometerNo"), "07");
    EXPECT_EQ(text("loadometerName"), "七号磅");
    EXPECT_EQ(text("idMedFactoryArea"), officeArea);
    EXPECT_EQ(text("tMark"), "2");
    EXPECT_EQ(text("commParity"), "0.4");
    EXPECT_EQ(text("enabledCarWay"), "1");
    EXPECT_EQ(text("doorInside"), "0");
    EXPECT_EQ(text("enabledRepeatMetering"), "1");

    // The station loads its archive with the operation password as its double digest.
    st::TPWBaseLoadometer loaded;
    loaded.deviceId() = kNewDevice;
    ASSERT_TRUE(st::LoadDeviceArchive(loaded)) << loaded.lastMessage().toStdString();
    // The back office keeps the operation password as DoubleMd5 of its digits, and the station
    // reads that value back unchanged.
    EXPECT_EQ(loaded.reprintPassword(), st::DoubleMd5("24680"));

    // Accepted: the session is the station's back-office settings now.
    EXPECT_EQ(settings.value(st::keys::PlatformUrl), baseUrl());
    EXPECT_EQ(settings.value(st::keys::LoginUser), "default");
    EXPECT_EQ(settings.value(st::keys::LoginTissueId), "101");
    EXPECT_EQ(settings.value("PW_LoginTissueName"), "示范建材有限公司");
    // The login password is stored as its single MD5 digest.
    EXPECT_EQ(settings.value(st::keys::LoginPwd), st::Md5Hex("123456"));

    const QString logs = allLogs();
    // None of the three single digests may appear in any log, whatever the case of their hex
    // letters.
    for (const QString &secret : {st::Md5Hex("24680"), st::Md5Hex("123456"), st::Md5Hex("654321")})
        EXPECT_FALSE(logs.contains(secret, Qt::CaseInsensitive)) << "secret in the logs";
}

TEST_F(BackOfficeDialogsTest, WizardRefusesInOrderAndCancelKeepsTheSettings)
{
    settings.setValue(st::keys::PlatformUrl, QString());
    st::TPWBaseLoadometer archive;
    archive.deviceId() = kNewDevice;
    auto w = wizard(archive);
    // The messages expected, in order: an empty address for organisations and for the login test;
    // Next with an ftp address; an empty user for organisations and for the login test, each with
    // its own wording; and an unknown user whose organisations cannot be fetched.
    click(w.get(), "BtnTissue");
    click(w.get(), "BtnLoginTest");
    type(child<QLineEdit>(w.get(), "edt_serverIp"), "ftp://192.168.1.9/");
    click(w.get(), "BtnNext");
    type(child<QLineEdit>(w.get(), "edt_serverIp"), baseUrl());
    type(child<QLineEdit>(w.get(), "edt_loginUser"), "");
    click(w.get(), "BtnTissue");
    click(w.get(), "BtnLoginTest");
    type(child<QLineEdit>(w.get(), "edt_loginUser"), "nobody");
    click(w.get(), "BtnTissue");
    EXPECT_EQ(told, (QStringList{"后台地址 不能为空？", "后台地址 不能为空？", "后台地址 必须以 http:// 或 https:// 开头",
                                 "登录账号不能为空！", "登录账号 不能为空？", "获取登录组织失败？ 或 未设置组织权限"}));

    // Escape closes the wizard without acceptance, and the stored address stays empty.
    QTest::keyClick(w.get(), Qt::Key_Escape);
    EXPECT_FALSE(w->accepted());
    EXPECT_EQ(settings.value(st::keys::PlatformUrl), "");
}

TEST_F(BackOfficeDialogsTest, AddressDialogOffersItsCandidatesAndTestsTheLogin)
{
    settings.setValue(st::keys::LoginUser, QStringLiteral("default"));
    settings.setValue(st::keys::LoginTissueId, QStringLiteral("101"));
    settings.setValue(st::keys::LoginPwd, st::Md5Hex("123456"));
    st::TFrmWeightUrl::Options o;
    // The current address decides the label: this one is shown as internal, and the one in the
    // next test as external.
    o.current = QStringLiteral("http://192.168.5.5:26350/");
    o.loginTest = true;
    o.tell = [this](const QString &t) { told << t; };
    st::TFrmWeightUrl dlg(settings, o);
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), "称重服务器网址");
    EXPECT_EQ(child<QLabel>(&dlg, "Lbl_serverIp")->text(), "内网地址");
    // With no stored candidates, only the built-in address is offered and nothing is chosen yet.
    EXPECT_EQ(dlg.candidates(), QStringList{st::TFrmWeightUrl::kBuiltInAddress}) << "nothing stored";
    EXPECT_TRUE(child<QLineEdit>(&dlg, "edt_newIp")->text().isEmpty());

    click(&dlg, "BtnSave");
    EXPECT_EQ(told.value(0), "选择 新的网址？");

    // The alternatives come from the remote configuration ("{base}" is the simulator).
    ASSERT_TRUE(dlg.DownloadCandidates());
    EXPECT_EQ(settings.value("PW_WeightUrl1"), baseUrl());
    EXPECT_EQ(settings.value("PW_WeightUrlNet1"), baseUrl());
    ASSERT_EQ(dlg.candidates(), (QStringList{baseUrl(), baseUrl()}));

    // A typed address must also use http or https.
    type(child<QLineEdit>(&dlg, "edt_newIp"), "file:///etc/passwd");
    told.clear();
    click(&dlg, "BtnSave");
    EXPECT_EQ(told, QStringList{"新的后台地址 必须以 http:// 或 https:// 开头"});

    // Choosing the first candidate makes it the new address.
    QTest::mouseClick(child<QRadioButton>(&dlg, "Radio_url0"), Qt::LeftButton);
    EXPECT_EQ(dlg.newAddress(), baseUrl());
    EXPECT_EQ(child<QLabel>(&dlg, "Lbl_newIp")->text(), "内网地址");
    told.clear();
    dlg.activateWindow();
    // Ctrl+S reaches the dialog only while its window is active.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&dlg));
    QTest::keyClick(&dlg, Qt::Key_S, Qt::ControlModifier);
    // The login test with the stored account passes before the dialog is accepted, and the client
    // then takes the new address and organisation.
    EXPECT_EQ(told, QStringList{"登录成功"});
    ASSERT_TRUE(dlg.accepted());
    EXPECT_EQ(client.platformUrl, baseUrl());
    EXPECT_EQ(client.loginTissueId, "101");
}

TEST_F(BackOfficeDialogsTest, AddressDialogLoginFailureKeepsTheSession)
{
    settings.setValue(st::keys::LoginUser, QStringLiteral("default"));
    settings.setValue(st::keys::LoginPwd, st::Md5Hex("wrong"));
    settings.setValue("PW_WeightUrl2", QStringLiteral("0"));
    settings.setValue("PW_WeightUrlNet3", baseUrl());
    st::TFrmWeightUrl::Options o;
    o.current = QStringLiteral("http://61.2.3.4/");
    o.loginTest = true;
    o.tell = [this](const QString &t) { told << t; };
    st::TFrmWeightUrl dlg(settings, o);
    EXPECT_EQ(child<QLabel>(&dlg, "Lbl_serverIp")->text(), "外网地址");
    // Candidates stored as empty or "0" are left out.
    EXPECT_EQ(dlg.candidates(), QStringList{baseUrl()}) << "empty and \"0\" are left out";
    const QString session = client.platformUrl;
    // With the wrong stored password, the login test fails, the dialog stays open and the session
    // keeps its old address.
    dlg.choose(0);
    click(&dlg, "BtnSave");
    EXPECT_EQ(told, QStringList{"登录错误，账号或密码错误【或网络不通】"});
    EXPECT_FALSE(dlg.accepted());
    EXPECT_EQ(client.platformUrl, session);

    // With no stored password, downloading is refused with a message.
    settings.setValue(st::keys::LoginPwd, QString());
    told.clear();
    EXPECT_FALSE(dlg.DownloadCandidates());
    EXPECT_EQ(told, QStringList{"还未登录，无法下载【或网络不通】"});
}

// ------------------------------------------------------------ password prompt

struct PasswordDialog : ::testing::Test {
    QStringList told;
    std::unique_ptr<st::TFrmPasswordUpdate> dlg;
    // Opens a prompt that expects the given digest, with its messages routed into told.
    void open(const QString &digest)
    {
        dlg = std::make_unique<st::TFrmPasswordUpdate>(QString(), digest);
        dlg->setTell([this](const QString &t) { told << t; });
        dlg->show();
    }
    // The entry field keeps the object name edt_tareWeigh in both uses of the dialog.
    QLineEdit *input() { return child<QLineEdit>(dlg.get(), "edt_tareWeigh"); }
};

TEST_F(PasswordDialog, TakesDigitsOnlyAndChecksTheDoubleDigest)
{
    // An upper-case digest is accepted, so the comparison ignores case.
    open(st::DoubleMd5("123456").toUpper());
    EXPECT_EQ(dlg->windowTitle(), "输入操作密码");
    EXPECT_EQ(child<QLabel>(dlg.get(), "Lbl_tareWeigh")->text(), "请输入 操作密码：");
    EXPECT_EQ(input()->echoMode(), QLineEdit::Password);
    // The decimal-point key is hidden in password mode.
    EXPECT_TRUE(child<QPushButton>(dlg.get(), "BtnDot")->isHidden());

    click(dlg.get(), "BtnOK");
    // Only digits get through, so "-12a.3x" becomes "123".
    QTest::keyClicks(input(), "-12a.3x");
    EXPECT_EQ(input()->text(), "123");
    // A wrong password is refused and the prompt stays open.
    QTest::keyClick(input(), Qt::Key_Return);
    EXPECT_EQ(told, (QStringList{"操作密码 不能为空！", "操作密码 错误！"}));
    EXPECT_TRUE(dlg->isVisible());

    // The pad types into the field like the keyboard.
    click(dlg.get(), "BtnClear");
    EXPECT_TRUE(input()->text().isEmpty());
    // Back removes the 9, so the keys 1, 2, 3, 4, 9, Back, 5, 6 give "123456".
    for (const char *key : {"Btn1", "Btn2", "Btn3", "Btn4", "Btn9", "BtnBack", "Btn5", "Btn6"})
        click(dlg.get(), key);
    EXPECT_EQ(input()->text(), "123456");
    click(dlg.get(), "BtnOK");
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(dlg->result(), QDialog::Accepted);
}

TEST_F(PasswordDialog, WithoutAnExpectedDigestNobodyIsLetThrough)
{
    // With an empty expected digest, no password matches.
    open(QString());
    QTest::keyClicks(input(), "123456");
    click(dlg.get(), "BtnOK");
    EXPECT_EQ(told, QStringList{"操作密码 错误！"});
    EXPECT_FALSE(dlg->accepted());
}

TEST_F(PasswordDialog, AsANumberPadItTakesOnePointAndItsDecimals)
{
    dlg = std::make_unique<st::TFrmPasswordUpdate>(QStringLiteral("输入皮重"), QString());
    dlg->setTell([this](const QString &t) { told << t; });
    dlg->setWord(QStringLiteral("皮重"));
    // In number mode the text is visible and the point key shows.
    dlg->setPasswordMode(false);
    dlg->setDecimals(2);
    dlg->setInitialText(QStringLiteral("15"));
    dlg->show();
    EXPECT_EQ(input()->text(), "15");
    EXPECT_EQ(input()->echoMode(), QLineEdit::Normal);
    EXPECT_FALSE(child<QPushButton>(dlg.get(), "BtnDot")->isHidden());
    // The point key appends to "15". Of "2.-567" only the 2 and the 5 pass: a second point, a sign
    // and a third decimal are refused, which gives "15.25".
    click(dlg.get(), "BtnDot");
    QTest::keyClicks(input(), "2.-567");
    EXPECT_EQ(input()->text(), "15.25");
    click(dlg.get(), "BtnOK");
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(dlg->text(), "15.25");

    // An empty input is 0; a negative number given by the caller is refused.
    dlg->setInitialText(QString());
    dlg->show();
    click(dlg.get(), "BtnOK");
    EXPECT_TRUE(dlg->accepted());
    EXPECT_EQ(dlg->text(), "0");
    dlg->setInitialText(QStringLiteral("-3"));
    dlg->show();
    click(dlg.get(), "BtnOK");
    EXPECT_FALSE(dlg->accepted());
    // told holds only this refusal, so the accepted clicks said nothing. A negative input gets the
    // same wording as an empty one.
    EXPECT_EQ(told, QStringList{"皮重 不能为空！"});
}

} // namespace
