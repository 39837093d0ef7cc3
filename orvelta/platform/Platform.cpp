#include "Platform.h"

#include "CombinedDialUp.h"
#include "PlatformOptions.h"
#include "fake/FakeDialUp.h"
#include "linux/NetworkManagerDialUp.h"

#include <QDBusConnection>

namespace orvelta {

namespace {

QDBusConnection NetworkManagerBus(const TPlatformOptions& options) {
    if (options.NetworkManagerBus.isEmpty())
        return QDBusConnection::systemBus();
    // One connection per address: a name already taken keeps its first bus.
    return QDBusConnection::connectToBus(options.NetworkManagerBus,
                                         QStringLiteral("orvelta-nm:") + options.NetworkManagerBus);
}

} // namespace

TPlatform CreatePlatform() {
    return CreatePlatform(TPlatformOptions{});
}

TPlatform CreatePlatform(const TPlatformOptions& options) {
    TPlatform p;
    const QString choice = options.Environment.value(QStringLiteral("ORVELTA_DIALUP")).trimmed().toLower();

    auto usePppd = [&] {
        p.Runner = std::make_unique<TProcessRunner>();
        p.DialUp = std::make_unique<TPppdDialUp>(options.Pppd, *p.Runner);
    };
    auto useDemo = [&] {
        auto fake = std::make_unique<TFakeDialUp>();
        QStringList entries = options.Environment.value(QStringLiteral("ORVELTA_FAKE_ENTRIES"), QStringLiteral("Demo"))
                                  .split(QLatin1Char(','), Qt::SkipEmptyParts);
        for (QString& e : entries)
            e = e.trimmed();
        fake->SetEntries(entries);
        // About a slow modem's worth of traffic per second.
        fake->SetTrafficPerRead(5000, 700);
        fake->SetCallSeconds(options.Environment.value(QStringLiteral("ORVELTA_FAKE_CALL_SECONDS")).toInt());
        p.Online = std::make_unique<TFakeOnlineState>(fake.get());
        p.DialUp = std::move(fake);
    };

    if (choice == QLatin1String("pppd")) {
        usePppd();
    } else if (choice == QLatin1String("networkmanager") || choice == QLatin1String("nm")) {
        p.DialUp = std::make_unique<TNetworkManagerDialUp>(NetworkManagerBus(options));
    } else if (choice == QLatin1String("fake")) {
        useDemo();
    } else if (TPppdDialUp::HasPeers(options.Pppd) && TNetworkManagerDialUp::Available(NetworkManagerBus(options))) {
        // Modems with chat scripts and NetworkManager's mobile broadband or
        // PPPoE profiles side by side.
        p.Runner = std::make_unique<TProcessRunner>();
        std::vector<std::unique_ptr<TDialUp>> parts;
        parts.push_back(std::make_unique<TPppdDialUp>(options.Pppd, *p.Runner));
        parts.push_back(std::make_unique<TNetworkManagerDialUp>(NetworkManagerBus(options)));
        p.DialUp = std::make_unique<TCombinedDialUp>(std::move(parts));
    } else if (TPppdDialUp::HasPeers(options.Pppd)) {
        usePppd();
    } else {
        // NetworkManager, or none yet: its phonebook stays empty, nothing can
        // be dialled and no connection is reported until it appears on the
        // bus, which the component watches for.
        p.DialUp = std::make_unique<TNetworkManagerDialUp>(NetworkManagerBus(options));
    }
    if (!p.Online)
        p.Online = std::make_unique<TRouteOnlineState>(options.Routes, options.ProxyConfigured);
    return p;
}

} // namespace orvelta
