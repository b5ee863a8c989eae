// Feeds arbitrary bytes to the readers of back-office answers: the outcome,
// the masking of secrets, the JSON member readers and a record reader.
#include "backend/BackendClient.h"
#include "backend/DeviceArchive.h"
#include "core/HomePaths.h"
#include "core/JsonValues.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Log writes fail quietly below a path that cannot exist, so millions of
    // runs leave no files behind.
    static const bool homeSet = [] {
        st::setHome(st::HomePaths(QStringLiteral("/dev/null/station-fuzz")));
        return true;
    }();
    (void)homeSet;
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), static_cast<qsizetype>(size));
    (void)st::MaskSecrets(text);
    const st::Outcome o = st::ReadOutcome(QStringLiteral("fuzz"), text);
    if (o.answer.is_object()) {
        (void)st::GetJsonNumber(o.answer, QStringLiteral("code"), QStringLiteral("0"), true);
        (void)st::GetJsonNumber3(o.answer, QStringLiteral("msg"), QString());
        if (o.data().is_object()) {
            st::TPWBaseLoadometer archive;
            archive.readRecord(o.data());
        }
    }
    return 0;
}
