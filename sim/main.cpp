// station-sim: the peers of a Station on this machine, speaking their real
// protocols on real sockets, so that the Station runs without hardware.

#include "SimOptions.h"

#include "core/HomePaths.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QHttpServer>
#include <QJsonObject>
#include <QTextStream>

namespace {

void usage(QTextStream &err)
{
    err << "usage: station-sim [--home DIR] [--address ADDR] [--backoffice-port PORT] [PEER...]\n"
           "peers: backoffice (default: all)\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("station-sim"));
    QTextStream err(stderr);
    const sim::Options o = sim::ParseOptions(QCoreApplication::arguments());
    if (!o.error.isEmpty()) {
        err << o.error << "\n";
        usage(err);
        return 2;
    }
    const QStringList known = {QStringLiteral("backoffice")};
    for (const QString &p : o.peers) {
        if (!known.contains(p)) {
            err << "unknown peer " << p << "\n";
            usage(err);
            return 2;
        }
    }
    const QString home = st::HomePaths::resolve(QCoreApplication::arguments(), QCoreApplication::applicationDirPath());
    st::setHome(st::HomePaths(home));
    st::home().ensureFolders();

    const bool all = o.peers.isEmpty();
    QHttpServer backOffice;
    if (all || o.peers.contains(QStringLiteral("backoffice"))) {
        const QDateTime started = QDateTime::currentDateTime();
        backOffice.route(QStringLiteral("/sim/status"), [started] {
            return QJsonObject{{QStringLiteral("peer"), QStringLiteral("backoffice")},
                               {QStringLiteral("started"), started.toString(Qt::ISODate)}};
        });
        const quint16 port = backOffice.listen(o.address, o.backOfficePort);
        if (port == 0) {
            err << "back office: cannot listen on " << o.address.toString() << ":" << o.backOfficePort << "\n";
            return 1;
        }
        err << "back office listening on http://" << o.address.toString() << ":" << port << "/\n";
    }
    err.flush();
    return QCoreApplication::exec();
}
