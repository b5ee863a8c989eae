// The registration calls against the development back office: what an
// archive without optional members leaves, what the saves log, and what a
// peer's echo of the station's secrets leaves in the logs.

#include "BackOfficeFixture.h"

#include "backend/DeviceArchive.h"

#include <QDirIterator>
#include <QFile>
#include <QFileInfo>

namespace {

using sim::Fault;

// Two endpoints are scripted here: the deliver call returns the device archive for the load step,
// and the save call returns the refusals that the parameterised save cases log.
const QString kDeliver = QStringLiteral("api/sys/meter/loadometer/getMeterLoadometerDeliver");
const QString kSaveDevice = QStringLiteral("api/sys/meter/loadometer/saveMeterLoadometerDevice");

class RegistrationTest : public BackOfficeFixture {
protected:
    // Every log file whose name begins with `prefix` ("" for all), joined.
    QString logText(const QString &prefix = {}) const
    {
        QString text;
        // Walks the log directory recursively, reading only .txt files; the prefix filter applies
        // to the bare file name, and files that cannot be opened are skipped without failing the
        // read.
        QDirIterator it(home.paths().log(), {QStringLiteral("*.txt")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            QFile f(path);
            if (QFileInfo(path).fileName().startsWith(prefix) && f.open(QIODevice::ReadOnly))
                text += QString::fromUtf8(f.readAll());
        }
        return text;
    }
    st::TPWBaseLoadometer archive()
    {
        // A fresh archive that carries only the fixture's deviceId, so every other field starts at
        // its default when a test loads or saves it.
        st::TPWBaseLoadometer a;
        a.deviceId() = deviceId;
        return a;
    }
};

TEST_F(RegistrationTest, ArchiveWithoutFactoryAreaKeepsTheDefaultArea)
{
    // The first answer has no idMedFactoryArea member, so the test checks that loading leaves the
    // archive's default area of "1" in place.
    backOffice().script().add(
        kDeliver, Fault::raw(200, R"({"code":0,"msg":"ok","data":{"loadometerNo":"01","loadometerName":"1号地磅"}})"));
    st::TPWBaseLoadometer a = archive();
    ASSERT_TRUE(st::LoadDeviceArchive(a)) << a.lastMessage().toStdString();
    EXPECT_EQ(a.loadometerNo(), "01");
    EXPECT_EQ(a.idMedFactoryArea(), "1");

    // The second answer gives the area with surrounding spaces; the expected "7" shows the loaded
    // value is trimmed before it is stored.
    backOffice().script().add(
        kDeliver, Fault::raw(200, R"({"code":0,"msg":"ok","data":{"loadometerNo":"01","idMedFactoryArea":" 7 "}})"));
    ASSERT_TRUE(st::LoadDeviceArchive(a));
    EXPECT_EQ(a.idMedFactoryArea(), "7");
}

// One row per save call: the call itself plus the two log titles it must write, one for a readable
// refusal and one for an unreadable code.
struct SaveCase {
    const char *what;
    std::function<bool(st::TPWBaseLoadometer &)> save;
    const char *failed; // failure-log title of a refusal
    const char *error;  // error-log title of an answer whose code cannot be read
};

class ArchiveSaveTitles : public RegistrationTest, public ::testing::WithParamInterface<SaveCase> {};

TEST_P(ArchiveSaveTitles, LogUnderTheirOwnTitles)
{
    const SaveCase &c = GetParam();
    st::TPWBaseLoadometer a = archive();
    // A numeric code of 100 is a readable refusal and must land in the failure log under the
    // failed title.
    backOffice().script().add(kSaveDevice, Fault::answerCode(100, QStringLiteral("不允许修改")));
    EXPECT_FALSE(c.save(a));
    // The text code "E7" cannot be read as a number, so this answer must land in the error log
    // under the error title.
    backOffice().script().add(kSaveDevice, Fault::answerCode("E7", QStringLiteral("code不是数字")));
    EXPECT_FALSE(c.save(a));
    const QString failed = logText(QStringLiteral("FailLog_"));
    const QString errors = logText(QStringLiteral("ErrorLog_"));
    // The title must be followed directly by the logged JSON, so the check appends "{" to it.
    EXPECT_TRUE(failed.contains(QString::fromUtf8(c.failed) + QStringLiteral("{"))) << failed.toStdString();
    EXPECT_TRUE(errors.contains(QString::fromUtf8(c.error))) << errors.toStdString();
    // Both checks catch a title that repeats the word 接口 where the prefix and the call name are
    // joined.
    EXPECT_FALSE((failed + errors).contains(QStringLiteral("接口修改接口"))) << "one 接口 per title";
    EXPECT_FALSE((failed + errors).contains(QStringLiteral("】接口"))) << "one 接口 per title";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, ArchiveSaveTitles,
    ::testing::Values(SaveCase{"archive", [](st::TPWBaseLoadometer &a) { return st::SaveDeviceArchive(a); },
                               "设备档案接口修改失败", "设备档案接口修改报错"},
                      SaveCase{"reprint password",
                               [](st::TPWBaseLoadometer &a) {
                                   return st::SaveReprintPassword(a, st::Md5Hex(QStringLiteral("654321")));
                               },
                               "设备档案接口【修改补打密码】失败", "设备档案接口【修改补打密码】报错"}),
    [](const auto &info) { return std::string(info.param.what == std::string("archive") ? "Archive" : "Reprint"); });

// A back office that quotes the password digest in its refusal must not
// carry it into the logs, nor the token it handed out earlier.
TEST_F(RegistrationTest, SecretsEchoedByTheBackOfficeStayOutOfTheLogs)
{
    const QString digest = st::Md5Hex(QStringLiteral("123456"));
    // The fixture's client logs in with the digest of "123456"; pinning it here ensures the echoed
    // digest below is the real secret.
    ASSERT_EQ(client.loginPwd, digest);
    const QString config = QStringLiteral("api/sys/meter/config/getMeterConfigPage");
    const QString body = QStringLiteral(R"({"pageSize":"0","pageNum":"0"})");
    // This first call logs in, so a token exists to be echoed in the refusal that follows.
    ASSERT_EQ(member(client.PostJson(config, body, true), "code"), "0");
    const QString token = client.token;
    ASSERT_FALSE(token.isEmpty());

    backOffice().script().add(config, Fault::answerCode(100, QStringLiteral("token ") + token + QStringLiteral(" 无权限")));
    client.PostJson(config, body, true);
    // Clearing the expiry makes the token look stale, which forces the next PostJson to send a
    // login that the script then refuses.
    client.tokenExpiry = QDateTime(); // the next call logs in again
    backOffice().script().add(QStringLiteral("api/sys/login"),
                              Fault::answerCode(1, QStringLiteral("用户default的密码") + digest + QStringLiteral("不正确")));
    const QString refused = client.PostJson(config, body, true);
    EXPECT_EQ(member(refused, "code"), "1");

    const QString logs = logText();
    EXPECT_TRUE(logs.contains(QStringLiteral("不正确"))) << "the refusal is logged";
    // The comparison ignores case because a hex digest could be logged in either upper or lower
    // case.
    EXPECT_FALSE(logs.contains(digest, Qt::CaseInsensitive));
    EXPECT_FALSE(logs.contains(token));
}

} // namespace
