/*
 * Turns the simulator's command line into an Options value and decides which device id the demo
 * station is registered with. ParseOptions walks the arguments after the program name and takes
 * the next argument as the value of options that need one. It keeps only the last problem found in
 * error and gathers bare words as peer names. It never stops early, so arguments after a bad one
 * still take effect. SeedDeviceId reads the parsed options and falls back from the explicit id, to
 * a Station home's settings file, to the fixed demo id.
 */
#include "SimOptions.h"

#include "core/IniFile.h"

namespace sim {

Options ParseOptions(const QStringList &arguments)
{
    Options o;
    for (int i = 1; i < arguments.size(); ++i) {
        const QString a = arguments.at(i);
        // next moves i past the value it takes, so a value is never read as an option. At the end
        // of the list it returns an empty string.
        auto next = [&]() -> QString { return i + 1 < arguments.size() ? arguments.at(++i) : QString(); };
        if (a == QLatin1String("--home")) {
            o.home = next();
        } else if (a == QLatin1String("--address")) {
            const QString v = next();
            if (!o.address.setAddress(v))
                o.error = QStringLiteral("not an address: ") + v;
        } else if (a == QLatin1String("--backoffice-port")) {
            bool ok = false;
            const uint p = next().toUInt(&ok);
            // Only 1 to 65535 are accepted. Zero, larger numbers or non-numeric text set the
            // error.
            if (!ok || p == 0 || p > 65535)
                o.error = QStringLiteral("not a port number");
            o.backOfficePort = quint16(p);
        } else if (a == QLatin1String("--device-id")) {
            o.deviceId = next().trimmed();
            if (o.deviceId.isEmpty())
                o.error = QStringLiteral("--device-id needs an id");
        } else if (a == QLatin1String("--device-name")) {
            o.deviceName = next().trimmed();
        } else if (a == QLatin1String("--station-home")) {
            o.stationHome = next();
            if (o.stationHome.isEmpty())
                o.error = QStringLiteral("--station-home needs a folder");
        } else if (a == QLatin1String("--scenario")) {
            o.scenario = next().trimmed();
            // Any scenario other than "trucks" or "gate", including a missing one, sets the error.
            if (o.scenario != QLatin1String("trucks") && o.scenario != QLatin1String("gate"))
                o.error = QStringLiteral("--scenario needs trucks or gate");
        } else if (a == QLatin1String("--seed")) {
            const QString v = next().trimmed();
            if (v.isEmpty())
                o.error = QStringLiteral("--seed needs a name");
            // Each --seed adds one name, so repeated flags add up.
            o.seeds << v;
        } else if (a == QLatin1String("--demo") || a == QLatin1String("--no-demo")) {
            // If both flags are given, the last one wins. With neither, demo stays unset.
            o.demo = a == QLatin1String("--demo");
        } else if (a.startsWith(QLatin1String("--"))) {
            // Any other option beginning with "--" is an error. Everything else is taken as a peer
            // name.
            o.error = QStringLiteral("unknown option ") + a;
        } else {
            o.peers << a;
        }
    }
    return o;
}

QString SeedDeviceId(const Options &options)
{
    if (!options.deviceId.isEmpty())
        return options.deviceId;
    if (!options.stationHome.isEmpty()) {
        st::IniFile ini;
        // An unreadable file or a blank machine code falls through to the demo id.
        if (ini.load(options.stationHome + QStringLiteral("/bin/FormLayout.ini"))) {
            const QString code = ini.value(QStringLiteral("KavoMachine"), QStringLiteral("MachineCode")).trimmed();
            if (!code.isEmpty())
                return code;
        }
    }
    return QString::fromLatin1(kDemoDeviceId);
}

} // namespace sim
