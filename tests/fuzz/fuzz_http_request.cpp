// Feeds arbitrary bytes to the development back office's request parser;
// a complete request must never claim bytes beyond its input.
#include "backoffice/HttpMessage.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    const sim::ParseResult r = sim::ParseHttpPrefix(bytes);
    if (r.status == sim::ParseStatus::Complete) {
        if (r.consumed <= 0 || r.consumed > bytes.size())
            std::abort();
        (void)r.request.routePath();
        (void)r.request.keepAlive();
        (void)r.request.query();
    }
    if (const auto request = sim::ParseHttpRequest(bytes))
        (void)sim::SerializeResponse(sim::HttpResponse::json(request->body), request->version, request->keepAlive());
    return 0;
}
