#pragma once

#include <QHostAddress>
#include <QString>
#include <QStringList>

#include <optional>

namespace sim {

struct Options {
    QString home;
    QStringList peers; // which simulators to run; empty means all
    QHostAddress address = QHostAddress(QStringLiteral("127.0.0.1"));
    quint16 backOfficePort = 26350;
    QString deviceId;     // station registered in the demo site
    QString deviceName;   // its weighbridge name; empty gives the default
    QString stationHome;  // a Station home whose machine code is the device id
    // --demo / --no-demo: the scenario peer plays its demo round from the
    // start; unset, it does so when every peer runs (named peers are a test's).
    std::optional<bool> demo;
    // --scenario trucks|gate: what the scenario peer plays. "gate" drives a
    // gate-post Station (gateMode 1): plates at its gate cameras, no weights.
    QString scenario = QStringLiteral("trucks");
    QStringList seeds; // --seed NAME: extra back-office records for a test
    QString error;
};

Options ParseOptions(const QStringList &arguments);

// The device id used when a demo station is registered when none is given.
inline constexpr const char *kDemoDeviceId = "7d5c3b1e-2f4a-4e6b-9c8d-0a1b2c3d4e5f";

// The station to register: --device-id, else the machine code in the
// settings of --station-home (bin/FormLayout.ini, [KavoMachine] MachineCode),
// else the fixed demo id.
QString SeedDeviceId(const Options &options);

} // namespace sim
