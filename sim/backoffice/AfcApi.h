#pragma once

#include "HttpMessage.h"

#include <QString>
#include <QUrlQuery>

namespace sim {

class RecordStore;

// The AFC waybill platform as the development back office plays it, under
// its own "afc/": "down_pdf?code=<waybill code>" answers the PDF ticket and
// "down_excel?code=<waybill code>" the .xlsx ticket of the newest weighing
// on that waybill. `document` is the path after "afc/". Unknown documents
// and waybills without a weighing get a JSON error answer with status 404.
HttpResponse AfcDocument(const RecordStore &store, const QString &document, const QUrlQuery &query);

// GET api/sys/proxy/proxyGetPdf?proxyUrl=<address>: the back office fetches
// an AFC document for a station that cannot reach the platform. Only
// addresses under `baseUrl` + "afc/" are served, and those from AfcDocument:
// the proxy never opens a connection of its own. Any other target, a path
// with "." or ".." segments, a backslash or a percent escape is refused
// with a JSON error answer (status 400, or 403 for a foreign address).
HttpResponse AfcProxy(const RecordStore &store, const HttpRequest &request, const QString &baseUrl);

} // namespace sim
