// Login, organisations, server time and image upload.

#include "BackOfficeSim.h"

#include <QDir>
#include <QFile>
#include <QUuid>

namespace sim {

namespace {

// Store collections: accounts keyed by username, organisations keyed by id, and sessions keyed by
// the token itself.
const QString kUsers = QStringLiteral("user");
const QString kTissues = QStringLiteral("tissue");
const QString kTokens = QStringLiteral("token");

// A missing or non-array tissueIds gives an empty list, so any explicit loginTissueId is then
// refused.
QStringList tissueIdsOf(const ojson &user)
{
    QStringList ids;
    if (user.contains("tissueIds") && user.at("tissueIds").is_array())
        for (const ojson &id : user.at("tissueIds"))
            ids << Text(id);
    return ids;
}

// A file name made only of harmless characters.
QString safeName(const QString &name)
{
    // Every character other than letters, digits, '.', '-' and '_' becomes '_', then leading dots
    // go, so "../a b.png" ends up as "_a_b.png".
    QString out;
    for (QChar c : name.trimmed()) {
        if (c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_')
            out += c;
        else
            out += u'_';
    }
    while (out.startsWith(u'.'))
        out.remove(0, 1);
    out = out.left(80);
    // Cut to 80 characters; if nothing is left, as for "...", the name falls back to "image.jpg".
    return out.isEmpty() ? QStringLiteral("image.jpg") : out;
}

} // namespace

ojson BackOfficeSim::login(Call &call)
{
    const QString user = Member(call.body, "username");
    // Both sides are lowercased, so a hex digest matches whatever its letter case.
    const QString password = Member(call.body, "password").toLower();
    if (user.isEmpty() || password.isEmpty())
        return fail(1, QStringLiteral("用户名或密码不能为空"));
    const auto account = m_store->findByKey(kUsers, user);
    if (!account || Member(account->doc, "password").toLower() != password)
        return fail(1, QStringLiteral("用户名或密码错误"));
    // An account with status "1" is refused even when the password is right.
    if (Member(account->doc, "status") == QLatin1String("1"))
        return fail(1, QStringLiteral("用户已停用"));

    const QStringList allowed = tissueIdsOf(account->doc);
    QString tissueId = Member(call.body, "loginTissueId");
    // Without loginTissueId the account's default organisation is used without checking tissueIds;
    // an explicit id must be listed.
    if (tissueId.isEmpty())
        tissueId = Member(account->doc, "defaultTissueId");
    else if (!allowed.contains(tissueId))
        return fail(1, QStringLiteral("该用户无权登录此组织"));
    const auto tissue = m_store->findByKey(kTissues, tissueId);
    // An organisation id with no record still logs in, with an empty name.
    const QString tissueName = tissue ? Member(tissue->doc, "tissueName") : QString();

    // Forget tokens that ran out long ago.
    for (const StoredRecord &t : m_store->all(kTokens))
        if (LooseDateTime(Member(t.doc, "expires"), false).addDays(1) < now())
            m_store->remove(kTokens, t.id);

    const QString token = QUuid::createUuid().toString(QUuid::Id128);
    // Expiry is now plus m_tokenLifetime seconds, read atomically; a lifetime of 7200 at 10:00
    // gives 12:00.
    const QDateTime expires = now().addSecs(m_tokenLifetime.load());
    m_store->insert(kTokens,
                    {{"user", S(user)},
                     {"nickName", S(Member(account->doc, "nickName"))},
                     {"tissueId", S(tissueId)},
                     {"tissueName", S(tissueName)},
                     {"expires", S(TimeText(expires))}},
                    token);
    const ojson userJson{{"userId", account->id},
                         {"userName", S(user)},
                         {"nickName", S(Member(account->doc, "nickName"))},
                         {"loginTissueId", tissueId.toLongLong()},
                         {"loginTissueName", S(tissueName)}};
    return ok({{"token", S(token)}, {"expireTime", S(TimeText(expires))}, {"user", userJson}},
              QStringLiteral("登录成功"));
}

ojson BackOfficeSim::userTissueList(Call &call)
{
    const QString user = Member(call.body, "username");
    // An empty username is refused without a store lookup.
    const auto account = user.isEmpty() ? std::nullopt : m_store->findByKey(kUsers, user);
    if (!account)
        return fail(1, QStringLiteral("用户不存在"));
    ojson list = ojson::array();
    for (const QString &id : tissueIdsOf(account->doc)) {
        // Ids with no organisation record are skipped silently.
        if (const auto t = m_store->findByKey(kTissues, id))
            list.push_back({{"id", id.toLongLong()}, {"tissueName", S(Member(t->doc, "tissueName"))}});
    }
    // The reply's message field carries the account's personalName.
    return ok(list, Member(account->doc, "personalName"));
}

ojson BackOfficeSim::printTime(Call &)
{
    return ok(S(nowText()));
}

ojson BackOfficeSim::uploadImage(Call &call)
{
    // The image arrives as base64 in "code", optionally as a data URL whose prefix up to the first
    // comma is cut off.
    QByteArray text = Member(call.body, "code").toLatin1();
    const qsizetype comma = text.indexOf(',');
    if (text.startsWith("data:") && comma > 0)
        text = text.mid(comma + 1);
    // Line breaks and spaces are removed before decoding, so wrapped base64 is accepted.
    text.replace("\r", "").replace("\n", "").replace(" ", "");
    if (text.isEmpty())
        return fail(1, QStringLiteral("图片内容不能为空"));
    // Strict decoding rejects any character outside base64 instead of skipping it; empty output is
    // refused too.
    const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.isEmpty())
        return fail(1, QStringLiteral("图片内容不是有效的base64"));

    const QDateTime t = now();
    const QString day = t.toString(QStringLiteral("yyyy/MM/dd"));
    // The name is time of day, a store counter and the sanitised name, e.g. "093015-7-truck.jpg";
    // the counter keeps uploads in the same second apart.
    const QString name = QStringLiteral("%1-%2-%3")
                             .arg(t.toString(QStringLiteral("HHmmss")))
                             .arg(m_store->nextNumber(QStringLiteral("image")))
                             .arg(safeName(Member(call.body, "imageName")));
    const QString folder = filesFolder() + QStringLiteral("/images/") + day;
    // The result of mkpath is not checked; a folder that could not be made shows up as the open
    // below failing.
    QDir().mkpath(folder);
    QFile f(folder + u'/' + name);
    // A short write counts as a failure, answered with code 500.
    if (!f.open(QIODevice::WriteOnly) || f.write(decoded.decoded) != decoded.decoded.size())
        return fail(500, QStringLiteral("图片保存失败"));
    // The reply gives the path relative to the images folder and a URL built from the caller's
    // base URL.
    const QString relative = day + u'/' + name;
    return ok({{"data", S(relative)},
               {"url", S(call.baseUrl + QStringLiteral("images/") + relative)},
               {"name", S(Member(call.body, "imageName"))}},
              QStringLiteral("上传成功"));
}

} // namespace sim
