#include "ProxyChoice.h"

#include <QUrl>

#include <proxy.h>

#include <initializer_list>
#include <memory>

namespace updater {

namespace {

std::optional<QByteArray> FirstSet(const TEnvironment& environment, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::optional<QByteArray> value = environment(name))
            return value;
    return std::nullopt;
}

std::optional<QByteArray> EnvironmentProxy(const QString& scheme, const TEnvironment& environment) {
    std::optional<QByteArray> proxy;
    if (scheme == QLatin1String("http"))
        proxy = FirstSet(environment, {"http_proxy"});
    else if (scheme == QLatin1String("https"))
        proxy = FirstSet(environment, {"https_proxy", "HTTPS_PROXY"});
    else if (scheme == QLatin1String("ftp") || scheme == QLatin1String("ftps"))
        proxy = FirstSet(environment, {"ftp_proxy", "FTP_PROXY"});
    return proxy ? proxy : FirstSet(environment, {"all_proxy", "ALL_PROXY"});
}

// libproxy's kinds that libcurl can speak; a PAC result like "direct://" means none.
bool UsableByCurl(const QString& proxy) {
    static const QStringList kSchemes{QStringLiteral("http"),   QStringLiteral("https"),   QStringLiteral("socks"),
                                      QStringLiteral("socks4"), QStringLiteral("socks4a"), QStringLiteral("socks5"),
                                      QStringLiteral("socks5h")};
    const QUrl url(proxy);
    return url.isValid() && kSchemes.contains(url.scheme().toLower()) && !url.host().isEmpty();
}

} // namespace

TProxyChoice ChooseProxy(const QString& url, const TEnvironment& environment, const TDesktopProxies& desktop) {
    TProxyChoice choice;
    const QString scheme = QUrl(url).scheme().toLower();
    if (std::optional<QByteArray> proxy = EnvironmentProxy(scheme, environment)) {
        choice.Proxy = *proxy;
        choice.NoProxy = FirstSet(environment, {"no_proxy", "NO_PROXY"}).value_or(QByteArray());
        return choice;
    }
    // The desktop's answer has its exceptions applied already.
    for (const QString& proxy : desktop(url)) {
        if (proxy.startsWith(QLatin1String("direct://")))
            break;
        if (UsableByCurl(proxy)) {
            // libproxy says "socks://" for a SOCKS proxy of unknown version; 5, resolving there, is the usual one.
            choice.Proxy = proxy.startsWith(QLatin1String("socks://"))
                               ? QByteArray("socks5h://") + proxy.mid(8).toUtf8()
                               : proxy.toUtf8();
            break;
        }
    }
    return choice;
}

std::optional<QByteArray> ProcessEnvironment(const char* name) {
    QByteArray value = qgetenv(name);
    if (value.isEmpty())
        return std::nullopt;
    return value;
}

QStringList LibproxyProxies(const QString& url) {
    struct FactoryDeleter {
        void operator()(pxProxyFactory* f) const { px_proxy_factory_free(f); }
    };
    // One factory per question: the updater asks twice per run, and a factory
    // reads the desktop's setting when it is made, so a changed setting counts.
    std::unique_ptr<pxProxyFactory, FactoryDeleter> factory(px_proxy_factory_new());
    QStringList proxies;
    if (!factory)
        return proxies;
    char** answer = px_proxy_factory_get_proxies(factory.get(), url.toUtf8().constData());
    if (!answer)
        return proxies;
    for (char** p = answer; *p; ++p)
        proxies << QString::fromUtf8(*p);
    px_proxy_factory_free_proxies(answer);
    return proxies;
}

TProxyChoice ChooseProxy(const QString& url) {
    return ChooseProxy(url, ProcessEnvironment, LibproxyProxies);
}

} // namespace updater
