/*
 * Serves the simulated back office's AFC document downloads. AfcProxy accepts a GET whose single
 * proxyUrl lies under the simulator's own "afc/" path. It strips any fragment, splits the document
 * name from its query and passes both to AfcDocument. AfcDocument knows only down_pdf and
 * down_excel; it finds the newest undeleted weighing on the waybill code and renders it as a PDF
 * or a workbook. Every refusal is a JSON body with the status and a message, sent under that same
 * HTTP status.
 */
#include "AfcApi.h"

#include "RecordFamilies.h"
#include "RecordStore.h"
#include "TicketPdf.h"
#include "TicketSheet.h"

#include <QUrl>

namespace sim {

namespace {

HttpResponse errorAnswer(int status, const QString &msg)
{
    // The replace handler puts the replacement character in place of invalid UTF-8 when dumping,
    // instead of throwing.
    const ojson j{{"code", status}, {"msg", S(msg)}};
    return HttpResponse::json(QByteArray::fromStdString(j.dump(-1, ' ', false, ojson::error_handler_t::replace)), status);
}

// The newest weighing on waybill `code`, presented as the back office answers it.
std::optional<ojson> weighingOfWaybill(const RecordStore &store, const QString &code)
{
    if (code.isEmpty())
        return std::nullopt;
    const QList<StoredRecord> all = store.all(families::weight().name);
    // Walks from the last stored record backwards, so the newest match wins. Records with delFlag
    // "1" are passed over.
    for (auto it = all.crbegin(); it != all.crend(); ++it)
        if (Member(it->doc, "externalCode") == code && Member(it->doc, "delFlag") != QLatin1String("1"))
            return Present(families::weight(), *it);
    return std::nullopt;
}

// A document path below "afc/" that names nothing outside it.
bool plainDocumentPath(const QString &path)
{
    // Paths containing percent signs or backslashes are refused outright, along with empty paths.
    if (path.isEmpty() || path.contains(u'%') || path.contains(u'\\'))
        return false;
    for (const QString &segment : path.split(u'/')) {
        // Empty segments rule out "a//b" and leading or trailing slashes. "." and ".." are refused
        // so the path cannot step out of "afc/".
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String(".."))
            return false;
        for (QChar c : segment)
            if (c.unicode() < 0x20 || c.unicode() == 0x7f || c.isSpace())
                return false;
    }
    return true;
}

} // namespace

HttpResponse AfcDocument(const RecordStore &store, const QString &document, const QUrlQuery &query)
{
    const bool pdf = document == QLatin1String("down_pdf");
    const bool sheet = document == QLatin1String("down_excel");
    if (!pdf && !sheet)
        return errorAnswer(404, QStringLiteral("AFC平台没有此文档"));
    const QString code = query.queryItemValue(QStringLiteral("code"), QUrl::FullyDecoded).trimmed();
    const auto weighing = weighingOfWaybill(store, code);
    if (!weighing)
        return errorAnswer(404, QStringLiteral("运单%1没有过磅单").arg(code));
    if (pdf)
        return HttpResponse::text(200, TicketPdf(*weighing), "application/pdf");
    return HttpResponse::text(200, TicketWorkbook(*weighing),
                              "application/vnd.openxmlformats-officedocument.spreadsheetml.sheet");
}

HttpResponse AfcProxy(const RecordStore &store, const HttpRequest &request, const QString &baseUrl)
{
    if (request.method != "GET")
        return errorAnswer(405, QStringLiteral("Request method '%1' not supported").arg(QString::fromLatin1(request.method)));
    const QStringList targets = request.query().allQueryItemValues(QStringLiteral("proxyUrl"), QUrl::FullyDecoded);
    // A missing, repeated or blank proxyUrl gives 400.
    if (targets.size() != 1 || targets[0].trimmed().isEmpty())
        return errorAnswer(400, QStringLiteral("proxyUrl不能为空"));
    const QString target = targets[0].trimmed();
    const QString platform = baseUrl + QStringLiteral("afc/");
    // An empty baseUrl refuses everything. Without that check, the prefix would be just "afc/".
    if (baseUrl.isEmpty() || !target.startsWith(platform))
        return errorAnswer(403, QStringLiteral("只代理AFC平台的地址"));

    QString rest = target.mid(platform.size());
    // The fragment is dropped before the query is split off. For example, "down_pdf?code=W1#top"
    // gives the document "down_pdf" and the query "code=W1".
    if (const qsizetype hash = rest.indexOf(u'#'); hash >= 0)
        rest.truncate(hash);
    const qsizetype q = rest.indexOf(u'?');
    const QString document = q < 0 ? rest : rest.left(q);
    if (!plainDocumentPath(document))
        return errorAnswer(400, QStringLiteral("AFC地址不合法"));
    // Without a '?' the query is empty, so the code is empty, no weighing is found, and the answer
    // is 404.
    return AfcDocument(store, document, QUrlQuery(q < 0 ? QString() : rest.mid(q + 1)));
}

} // namespace sim
