// Feeds arbitrary card data to the ID-card reader: the lines of "wz.txt" as
// the reader library leaves them, and the 37-byte ID number and name buffers
// with any length the library claims. The person data must be exactly what
// the file's lines say, and a buffer's text must never run past its bytes.
#include "core/HomePaths.h"
#include "devices/idcard/KVIdcard.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <fuzzer/FuzzedDataProvider.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

// A reader library that hands over whatever the fuzzer chose.
class FuzzLibrary : public st::IdCardLibrary {
public:
    explicit FuzzLibrary(QString folder)
        : m_folder(std::move(folder))
    {
    }
    int CVR_InitComm(int) override { return 1; }
    int CVR_CloseComm() override { return 1; }
    int CVR_Authenticate() override { return 1; }
    int CVR_Read_Content(int) override
    {
        if (writeFile) {
            QFile f(m_folder + QStringLiteral("/wz.txt"));
            if (!f.open(QIODevice::WriteOnly) || f.write(wz) != wz.size())
                std::abort();
        }
        return readResult;
    }
    int GetPeopleIDCode(char *buffer, int *length) override { return fill(id, idLength, idResult, buffer, length); }
    int GetPeopleName(char *buffer, int *length) override { return fill(name, nameLength, nameResult, buffer, length); }

    QByteArray wz;
    bool writeFile = true;
    int readResult = 1;
    QByteArray id, name;
    int idLength = 0, nameLength = 0;
    int idResult = 1, nameResult = 1;

private:
    // Writes no more than the capacity it was given, but may claim any length.
    static int fill(const QByteArray &text, int claimed, int result, char *buffer, int *length)
    {
        const int n = int(qMin<qsizetype>(text.size(), *length));
        std::memcpy(buffer, text.constData(), size_t(n));
        *length = claimed;
        return result;
    }
    QString m_folder;
};

struct Rig {
    int argc = 1;
    char name[8] = "fuzz";
    char *argv[2] = {name, nullptr};
    QCoreApplication app{argc, argv};
    QTemporaryDir dir;
    FuzzLibrary library{dir.path()};
    st::TKVIdcard reader{library, 1, dir.path()};

    Rig()
    {
        st::setHome(st::HomePaths(dir.path()));
        if (!reader.ConnectReader(st::TKVIdcard::kKindLibrary))
            std::abort();
    }
};

Rig &rig()
{
    static Rig r; // its temporary home goes when the run ends
    return r;
}

QByteArray bytes(FuzzedDataProvider &in, size_t max)
{
    const std::string s = in.ConsumeRandomLengthString(max);
    return QByteArray(s.data(), qsizetype(s.size()));
}

int claimedLength(FuzzedDataProvider &in, qsizetype actual)
{
    switch (in.ConsumeIntegralInRange(0, 3)) {
    case 0:
        return int(actual);
    case 1:
        return in.ConsumeIntegralInRange(-2, st::TKVIdcard::kTextBuffer + 2);
    default:
        return in.ConsumeIntegral<int>();
    }
}

bool same(const st::TPsnMsg &a, const st::TPsnMsg &b)
{
    return a.name == b.name && a.sex == b.sex && a.nation == b.nation && a.birthday == b.birthday &&
           a.address == b.address && a.idNumber == b.idNumber && a.department == b.department &&
           a.validFrom == b.validFrom && a.validTo == b.validTo && a.newAddress == b.newAddress &&
           a.photoFile == b.photoFile;
}

// The fields are the file's lines; the validity line splits at its first "-".
void checkParsed(const st::TPsnMsg &p)
{
    for (const QString *f : {&p.name, &p.sex, &p.nation, &p.birthday, &p.address, &p.idNumber, &p.department,
                             &p.validFrom, &p.validTo})
        if (f->contains(QLatin1Char('\n')))
            std::abort();
    if (p.validFrom.contains(QLatin1Char('-')) || !p.newAddress.isEmpty() || !p.photoFile.isEmpty())
        std::abort();
}

// A buffer's text holds at most the buffer's bytes up to the first NUL.
void checkBufferText(const QString &text, const QByteArray &given, int claimed)
{
    if (text.contains(QChar(0)) || text != text.trimmed())
        std::abort();
    const int n = qBound(0, claimed, st::TKVIdcard::kTextBuffer);
    if (n == 0 || given.isEmpty() || given.at(0) == '\0') {
        if (!text.isEmpty())
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Rig &r = rig();
    FuzzedDataProvider in(data, size);
    FuzzLibrary &lib = r.library;
    lib.id = bytes(in, st::TKVIdcard::kTextBuffer + 8);
    lib.name = bytes(in, st::TKVIdcard::kTextBuffer + 8);
    lib.idLength = claimedLength(in, lib.id.size());
    lib.nameLength = claimedLength(in, lib.name.size());
    lib.idResult = in.ConsumeIntegralInRange(0, 15) == 0 ? 0 : 1;
    lib.nameResult = in.ConsumeIntegralInRange(0, 7) == 0 ? 0 : 1;
    lib.readResult = in.ConsumeIntegralInRange(0, 15) == 0 ? in.ConsumeIntegral<int>() : 1;
    lib.writeFile = in.ConsumeIntegralInRange(0, 15) != 0;
    const std::string rest = in.ConsumeRemainingBytesAsString();
    lib.wz = QByteArray(rest.data(), qsizetype(rest.size()));

    checkParsed(st::ParseWzText(lib.wz));

    const st::TPsnMsg before = r.reader.psnMsg();
    const QString nameBefore = r.reader.idName();
    const bool ok = r.reader.ReadIdentity(st::TKVIdcard::kKindLibrary);
    if (ok != (lib.readResult == 1 && lib.idResult == 1))
        std::abort();
    if (lib.readResult == 1) {
        // A missing file leaves the person data as it was.
        if (!same(r.reader.psnMsg(), lib.writeFile ? st::ParseWzText(lib.wz) : before))
            std::abort();
    }
    if (ok) {
        checkBufferText(r.reader.idNumber(), lib.id, lib.idLength);
        if (lib.nameResult == 1)
            checkBufferText(r.reader.idName(), lib.name, lib.nameLength);
        else if (!r.reader.idName().isEmpty())
            std::abort(); // never the last holder's name
    } else if (r.reader.idName() != nameBefore) {
        std::abort();
    }
    return 0;
}
