// The network module (orvelta-network.so): the report's POP3/SMTP exchange and
// the system's proxy settings, the parts of the program that need Qt Network.
#include "NetworkModule.h"

#include <QNetworkProxyFactory>
#include <QUrl>

namespace {

bool SystemProxyConfigured() {
    const QList<QNetworkProxy> proxies =
        QNetworkProxyFactory::systemProxyForQuery(QNetworkProxyQuery(QUrl(QStringLiteral("http://example.org/"))));
    for (const QNetworkProxy& proxy : proxies) {
        if (proxy.type() != QNetworkProxy::NoProxy && proxy.type() != QNetworkProxy::DefaultProxy)
            return true;
    }
    return false;
}

const orvelta::mail::TNetworkModuleApi kApi{.Version = orvelta::mail::TNetworkModuleApi::kVersion,
                                            .RunReportExchange = &orvelta::mail::RunReportExchange,
                                            .SystemProxyConfigured = &SystemProxyConfigured};

} // namespace

extern "C" Q_DECL_EXPORT const orvelta::mail::TNetworkModuleApi* orvelta_network_module() {
    return &kApi;
}
