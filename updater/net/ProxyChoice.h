#pragma once
// Which proxy a transfer of the updater goes through, as the desktop has it.
//
// The environment comes first, with the variables the curl tool reads: for an
// http:// address http_proxy (lower case only: a CGI program gets HTTP_PROXY
// from a request header), for https:// https_proxy or HTTPS_PROXY, for ftp://
// and ftps:// ftp_proxy or FTP_PROXY, then all_proxy or ALL_PROXY for any of
// them; no_proxy (or NO_PROXY) lists the hosts reached directly, as curl reads
// it ("*", or host names and domains separated by commas). When none of these
// is set for the address, the desktop's proxy setting decides, through libproxy
// (GNOME's and KDE's settings, a PAC file, WPAD); without libproxy or with no
// setting, the connection is direct.
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace updater {

struct TProxyChoice {
    // libcurl's proxy address ("http://proxy:3128", "socks5h://..."); empty: direct.
    QByteArray Proxy;
    // Hosts reached directly in spite of Proxy, in curl's no_proxy syntax.
    QByteArray NoProxy;
};

// An environment variable's value; nothing when it is not set or empty.
using TEnvironment = std::function<std::optional<QByteArray>(const char* name)>;
// The desktop's proxies for an address, in libproxy's form: "direct://",
// "http://host:port", "socks5://host:port", ..., best first.
using TDesktopProxies = std::function<QStringList(const QString& url)>;

TProxyChoice ChooseProxy(const QString& url, const TEnvironment& environment, const TDesktopProxies& desktop);

// The process's environment and libproxy.
TProxyChoice ChooseProxy(const QString& url);
std::optional<QByteArray> ProcessEnvironment(const char* name);
QStringList LibproxyProxies(const QString& url);

} // namespace updater
