// Writes the Station's sample ticket templates into a folder, for a site to
// start its own from or for a station's Excel folder:
//
//   make_ticket_templates DIR [--force]
//
// Without --force a file that is already there is left alone.

#include "tickets/SampleTemplates.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

#include <cstdio>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.isEmpty() || args.first().startsWith(QLatin1Char('-'))) {
        std::fprintf(stderr, "usage: make_ticket_templates DIR [--force]\n");
        return 2;
    }
    const QString dir = args.first();
    if (!args.contains(QStringLiteral("--force"))) {
        const QStringList written = st::InstallSampleTemplates(dir);
        for (const QString &name : written)
            std::printf("%s\n", qPrintable(QDir(dir).filePath(name)));
        return 0;
    }
    if (!QDir().mkpath(dir))
        return 1;
    int failures = 0;
    for (const QString &name : st::SampleTemplateNames()) {
        QSaveFile f(QDir(dir).filePath(name));
        const QByteArray bytes = st::SampleTemplate(name);
        if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size() || !f.commit()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(f.fileName()));
            ++failures;
            continue;
        }
        std::printf("%s\n", qPrintable(f.fileName()));
    }
    return failures ? 1 : 0;
}
