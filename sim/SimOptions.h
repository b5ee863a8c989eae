#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

namespace sim {

struct Options {
    QString home;
    QStringList peers; // which simulators to run; empty means all
    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 backOfficePort = 26350;
    QString error;
};

Options ParseOptions(const QStringList &arguments);

} // namespace sim
