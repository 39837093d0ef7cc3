// Which proxy a transfer takes: the environment's variables by the address's
// scheme, then the desktop's answer (libproxy's form), else none.
#include "ProxyChoice.h"

#include <QMap>
#include <gtest/gtest.h>

using namespace updater;

namespace {

// One row of the table: url, environment and desktop go into ChooseProxy, while proxy and noProxy
// are what must come out. An empty proxy stands for a direct connection.
struct Case {
    const char* name;
    QString url;
    // Keys compare case-sensitively, so http_proxy and HTTP_PROXY are different variables here, as
    // the CGI row needs.
    QMap<QByteArray, QByteArray> environment;
    QStringList desktop;
    QByteArray proxy;
    QByteArray noProxy;
};

TEST(ProxyChoiceTest, EnvironmentFirstThenTheDesktop) {
    const QByteArray p = "http://proxy:3128";
    const QStringList desk{"http://desk:8080", "direct://"};
    const Case cases[] = {
        {"nothing anywhere: direct", "http://h/i", {}, {}, "", ""},
        {"http_proxy for http", "http://h/i", {{"http_proxy", p}}, desk, p, ""},
        {"HTTP_PROXY is not read (a CGI header)", "http://h/i", {{"HTTP_PROXY", p}}, {}, "", ""},
        {"https_proxy for https", "https://h/i", {{"https_proxy", p}, {"http_proxy", "http://x:1"}}, {}, p, ""},
        {"HTTPS_PROXY for https", "https://h/i", {{"HTTPS_PROXY", p}}, {}, p, ""},
        {"ftp_proxy for ftp", "ftp://h/f", {{"ftp_proxy", p}}, {}, p, ""},
        {"ftp_proxy for implicit ftps as well", "ftps://h/f", {{"ftp_proxy", p}}, {}, p, ""},
        {"http_proxy is not for ftp", "ftp://h/f", {{"http_proxy", p}}, {}, "", ""},
        {"all_proxy for any", "ftp://h/f", {{"ALL_PROXY", p}}, {}, p, ""},
        {"no_proxy goes with the environment's proxy",
         "http://h/i",
         {{"http_proxy", p}, {"no_proxy", "h,.lan"}},
         {},
         p,
         "h,.lan"},
        {"NO_PROXY too", "http://h/i", {{"http_proxy", p}, {"NO_PROXY", "*"}}, {}, p, "*"},
        {"the desktop's proxy when the environment has none", "http://h/i", {}, desk, "http://desk:8080", ""},
        {"the desktop says direct", "http://h/i", {}, {"direct://"}, "", ""},
        {"a kind libcurl lacks is skipped",
         "http://h/i",
         {},
         {"ftp://odd:21", "socks5://s:1080"},
         "socks5://s:1080",
         ""},
        {"socks of no version is SOCKS 5", "ftp://h/f", {}, {"socks://s:1080"}, "socks5h://s:1080", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Stands in for the process environment, so the rows neither depend on the machine's own
        // variables nor change them. A missing name gives an empty value and is reported as
        // nullopt; a variable set to nothing would look the same.
        const auto environment = [&](const char* name) -> std::optional<QByteArray> {
            const QByteArray v = c.environment.value(name);
            return v.isEmpty() ? std::nullopt : std::optional<QByteArray>(v);
        };
        // Gives the row's list whatever address it is asked about.
        const auto desktop = [&](const QString&) { return c.desktop; };
        const TProxyChoice choice = ChooseProxy(c.url, environment, desktop);
        EXPECT_EQ(choice.Proxy, c.proxy);
        EXPECT_EQ(choice.NoProxy, c.noProxy);
    }
}

} // namespace

namespace {

// libproxy itself, as far as a machine without a desktop session has it: its
// answer follows the environment it finds, and is "direct://" without one.
TEST(ProxyChoiceTest, LibproxyAnswersForTheEnvironment) {
    const QByteArray old = qgetenv("http_proxy");
    // qgetenv gives an empty array both for an unset and for an empty variable; this flag keeps
    // the two apart for the restore at the end.
    const bool wasSet = qEnvironmentVariableIsSet("http_proxy");
    qunsetenv("http_proxy");
    qunsetenv("all_proxy");
    // EXPECT, not ASSERT: a failed ASSERT would return before http_proxy is put back.
    EXPECT_EQ(LibproxyProxies("http://update.example.org/info.txt"), QStringList{"direct://"});
    qputenv("http_proxy", "http://proxy.example.org:3128");
    EXPECT_EQ(LibproxyProxies("http://update.example.org/info.txt"), QStringList{"http://proxy.example.org:3128"});
    // The environment belongs to the whole process, so a leftover http_proxy would reach tests
    // that run later in it.
    if (wasSet)
        qputenv("http_proxy", old);
    else
        qunsetenv("http_proxy");
}

} // namespace
