// The update-info GET and the FTP download against nginx and vsftpd on loopback
// (the http and ftp fixtures). Each test process serves its files from its own
// folder below the servers' roots. The servers' TLS ports have a certificate for
// 127.0.0.1 from a test CA that the service scripts make in $SVC_RUN_DIR/tls.
#include "Downloads.h"
#include "BrokenFtpServer.h"
#include "CurlTransfer.h"
#include "DownloadTestSupport.h"
#include "ServedFolder.h"
#include "TestFiles.h"
#include "TestTiming.h"
#include "UpdateFileBuilder.h"
#include "WebProxy.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

using namespace updater;
using namespace updater::test;

namespace {

// Gives the path in the local 8-bit encoding, the form in which it is put into CURL_CA_BUNDLE.
QByteArray TlsFile(const char* name) {
    return (RunDir() + "/tls/" + name).toLocal8Bit();
}

// Sets (or, with no value, unsets) an environment variable for one scope and
// then restores what was there.
class ScopedEnv {
public:
    // The old state is read in the initialisers, before the body changes the variable. Only the
    // pointer to the name is kept, so the name must outlive the object; the callers pass literals.
    ScopedEnv(const char* name, const std::optional<QByteArray>& value)
        : m_name(name), m_wasSet(qEnvironmentVariableIsSet(name)), m_old(qgetenv(name)) {
        if (value)
            qputenv(m_name, *value);
        else
            qunsetenv(m_name);
    }
    ~ScopedEnv() {
        if (m_wasSet)
            qputenv(m_name, m_old);
        else
            qunsetenv(m_name);
    }
    // A copy would restore the variable a second time, perhaps after another scope has set it
    // anew.
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    const char* m_name;
    // qgetenv gives an empty array both for an unset and for an empty variable, so this flag is
    // needed to restore the right one of the two.
    bool m_wasSet;
    QByteArray m_old;
};

// A TCP port on loopback that accepts connections (the kernel completes
// them) and never says a word.
class SilentServer {
public:
    // Nothing here calls accept: connections stay in the listen queue, up to the backlog, so a
    // client sees a successful connect and then waits for a first byte that does not come.
    SilentServer() {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_fd, 4);
        socklen_t len = sizeof addr;
        ::getsockname(m_fd, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
    }
    SilentServer(const SilentServer&) = delete;
    SilentServer& operator=(const SilentServer&) = delete;
    ~SilentServer() { ::close(m_fd); }
    uint16_t Port() const { return m_port; }

private:
    int m_fd = -1;
    uint16_t m_port = 0;
};

// The CA choices of the TLS tests; only the test CA vouches for the servers.
struct TrustCase {
    const char* name;
    // No value means the variable is unset during the case, which differs from a variable that is
    // set to an empty value.
    std::optional<QByteArray> caBundle;
    bool ok;
};
// The table is filled during static initialisation, so TlsFile and with it RunDir run before main
// and must not need a QCoreApplication.
const TrustCase kTrustCases[] = {
    {"CURL_CA_BUNDLE is the test CA", TlsFile("ca.pem"), true}, {"unset: the system's CAs", std::nullopt, false},
    {"empty: the system's CAs", QByteArray(), false},           {"another CA", TlsFile("other-ca.pem"), false},
    {"a missing CA file", "/nonexistent/ca.pem", false},
};

TEST(FetchUpdateInfoTest, AnswersOfTheWebServer) {
    ServedFolder web("http-root");
    web.Put("info.txt", "111 a.upd\r\n222 ftp://h/x/first.upd\r\n222 ftp://h/x/second.upd\r\n333 plain.upd\r\n");
    web.Put("exact.txt", QByteArray(kMaxUpdateInfoBytes, 'a'));
    web.Put("long.txt", QByteArray(kMaxUpdateInfoBytes + 1, 'a'));
    struct Case {
        const char* name;
        QString url;
        bool ok;
        long status;
    } cases[] = {
        {"file", HttpBase() + web.Name + "/info.txt", true, 200},
        {"missing file", HttpBase() + web.Name + "/none.txt", false, 404},
        {"redirect is not followed", HttpBase() + "redirect/" + web.Name + "/info.txt", false, 302},
        {"moved is not followed", HttpBase() + "moved/" + web.Name + "/info.txt", false, 301},
        {"server error", HttpBase() + "status/500", false, 500},
        {"no content is a 2xx answer", HttpBase() + "status/204", true, 204},
        {"1 MiB exactly", HttpBase() + web.Name + "/exact.txt", true, 200},
        {"over 1 MiB", HttpBase() + web.Name + "/long.txt", false, 200},
        {"server down", "http://127.0.0.1:1/info.txt", false, 0},
        {"not an address", "?noneURL?", false, 0},
        {"not HTTP", "file:///etc/hostname", false, 0},
        {"HTTPS asked of a plain server", QString("https://127.0.0.1:%1/").arg(HttpPort()) + web.Name + "/info.txt",
         false, 0},
    };
    for (const Case& c : cases) {
        const TFetchResult r = FetchUpdateInfo(c.url);
        EXPECT_EQ(r.Ok, c.ok) << c.name << ": " << r.Error.toStdString();
        EXPECT_EQ(r.Status, c.status) << c.name;
        if (!c.ok) {
            EXPECT_FALSE(r.Error.isEmpty()) << c.name;
        }
    }
}

TEST(FetchUpdateInfoTest, HttpsVerifiesTheServerCertificate) {
    ServedFolder web("http-root");
    web.Put("info.txt", "111 a.upd\r\n");
    for (const TrustCase& c : kTrustCases) {
        ScopedEnv env("CURL_CA_BUNDLE", c.caBundle);
        const TFetchResult r = FetchUpdateInfo(HttpsBase() + web.Name + "/info.txt");
        EXPECT_EQ(r.Ok, c.ok) << c.name << ": " << r.Error.toStdString();
        if (c.ok) {
            EXPECT_EQ(r.Status, 200) << c.name;
            EXPECT_EQ(r.Body, "111 a.upd\r\n") << c.name;
        } else {
            EXPECT_EQ(r.Status, 0) << c.name << ": no answer without a trusted certificate";
            EXPECT_TRUE(r.Body.isEmpty()) << c.name;
            EXPECT_FALSE(r.Error.isEmpty()) << c.name;
        }
    }
}

TEST(FetchUpdateInfoTest, TheCaVariableIsRestoredAndPlainHttpIgnoresIt) {
    ServedFolder web("http-root");
    web.Put("info.txt", "1 a.upd");
    const bool wasSet = qEnvironmentVariableIsSet("CURL_CA_BUNDLE");
    const QByteArray old = qgetenv("CURL_CA_BUNDLE");
    {
        ScopedEnv env("CURL_CA_BUNDLE", TlsFile("other-ca.pem"));
        EXPECT_TRUE(FetchUpdateInfo(HttpBase() + web.Name + "/info.txt").Ok);
    }
    EXPECT_EQ(qEnvironmentVariableIsSet("CURL_CA_BUNDLE"), wasSet);
    EXPECT_EQ(qgetenv("CURL_CA_BUNDLE"), old);
}

TEST(FetchUpdateInfoTest, EntriesOfAServedUpdateInfo) {
    ServedFolder web("http-root");
    web.Put("info.txt", "111 a.upd\r\n222 ftp://h/x/first.upd\r\n222 ftp://h/x/second.upd\n333 plain.upd\r");
    const TFetchResult r = FetchUpdateInfo(HttpBase() + web.Name + "/info.txt");
    ASSERT_TRUE(r.Ok) << r.Error.toStdString();
    const QStringList lines = SplitUpdateInfo(r.Body);
    struct Case {
        const char* crc;
        const char* entry;
        const char* fileName;
    } cases[] = {
        {"222", "ftp://h/x/second.upd", "second.upd"}, // the later line wins
        {"333", "plain.upd", "plain.upd"},             // no "/": all of the entry
        {"444", "", ""},                               // not found
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FindUpdateEntry(lines, c.crc), c.entry) << c.crc;
        EXPECT_EQ(UpdateFileNameOf(FindUpdateEntry(lines, c.crc)), c.fileName) << c.crc;
    }
}

// The environment's proxy carries the update info, as a forwarded GET for
// http:// and a tunnel for https://; no_proxy exempts a host.
TEST(FetchUpdateInfoTest, TheEnvironmentsProxyIsUsedUnlessNoProxyNamesTheHost) {
    ServedFolder web("http-root");
    web.Put("info.txt", "1 orv2.upd\n");
    ScopedEnv ca("CURL_CA_BUNDLE", TlsFile("ca.pem"));
    struct Case {
        const char* name;
        const char* variable;
        QString base;
        std::optional<QByteArray> noProxy;
        std::string expected; // the request line the proxy sees; empty: none
    };
    const std::string http = QString("GET %1%2/info.txt HTTP/1.1").arg(HttpBase(), web.Name).toStdString();
    const std::string https = "CONNECT 127.0.0.1:" + std::to_string(HttpsPort()) + " HTTP/1.1";
    const Case cases[] = {
        {"http through http_proxy", "http_proxy", HttpBase(), std::nullopt, http},
        {"https through https_proxy", "https_proxy", HttpsBase(), std::nullopt, https},
        {"http through all_proxy", "all_proxy", HttpBase(), std::nullopt, http},
        {"no_proxy names the host", "http_proxy", HttpBase(), QByteArray("localhost,127.0.0.1"), ""},
        {"no_proxy names another host", "http_proxy", HttpBase(), QByteArray("example.org"), http},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ::test::TWebProxy proxy;
        ScopedEnv env(c.variable, QByteArray::fromStdString(proxy.Address()));
        ScopedEnv noProxy("no_proxy", c.noProxy);
        const TFetchResult r = FetchUpdateInfo(c.base + web.Name + "/info.txt");
        EXPECT_TRUE(r.Ok) << r.Error.toStdString();
        EXPECT_EQ(r.Body, "1 orv2.upd\n");
        const std::vector<std::string> requests = proxy.Requests();
        if (c.expected.empty()) {
            EXPECT_TRUE(requests.empty());
        } else {
            ASSERT_EQ(requests.size(), 1u);
            EXPECT_EQ(requests.front(), c.expected);
        }
    }
}

TEST(FetchUpdateInfoTest, SendsTheIndyUserAgent) {
    ServedFolder web("http-root");
    web.Put("agent.txt", "x");
    ASSERT_TRUE(FetchUpdateInfo(HttpBase() + web.Name + "/agent.txt").Ok);
    const QByteArray expected =
        "GET /" + web.Name.toUtf8() + "/agent.txt HTTP/1.1\" 200 1 \"-\" \"Mozilla/3.0 (compatible; Indy Library)\"";
    // nginx writes the log line after it has sent the answer: give it a moment.
    QByteArray log;
    QElapsedTimer waited;
    waited.start();
    while (!(log = ReadAll(RunDir() + QString("/http-%1/access.log").arg(HttpPort()))).contains(expected) &&
           waited.elapsed() < 5000)
        QThread::msleep(20);
    EXPECT_TRUE(log.contains(expected)) << log.right(400).toStdString();
}

class FtpDownloadTest : public ::testing::Test {
protected:
    TFtpRequest Request(const QString& file) const {
        TFtpRequest r;
        r.Host = "127.0.0.1";
        r.Port = FtpPort();
        r.User = "anonymous";
        r.Password = "updater@example.org";
        r.Directory = "/" + Ftp.Name;
        r.FileName = file;
        r.LocalFile = Local.filePath(file);
        return r;
    }
    ServedFolder Ftp{"ftp-root"};
    QTemporaryDir Local;
};

TEST_F(FtpDownloadTest, WholeFileArrivesWithProgressReaching100Once) {
    // The sizes sit at one byte, just below, at and just above 4096, and well beyond it, so that
    // an error at a block boundary shows as missing or repeated bytes.
    for (qsizetype size : {1, 4095, 4096, 4097, 300000}) {
        SCOPED_TRACE(size);
        const QByteArray content = RandomBytes(size);
        Ftp.Put("orv2.upd", content);
        const TFtpRequest request = Request("orv2.upd");
        // An older partial file of that name is replaced.
        QFile old(request.LocalFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old file is longer than any of the served ones. If it were overwritten in place
        // instead of replaced, its tail of 'o' would remain and the comparison of the contents
        // would fail.
        old.write(QByteArray(500000, 'o'));
        old.close();
        Recorder rec(request.LocalFile);
        QString error;
        ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(request.LocalFile), content);
        EXPECT_EQ(rec.StartedCount, 1);
        ASSERT_FALSE(rec.Totals.empty());
        EXPECT_EQ(rec.Totals.back(), size);
        EXPECT_EQ(rec.Sizes.front(), size);
        // Rounding up near the end would report 100 more than once; the window should see it a
        // single time, with the last byte.
        EXPECT_EQ(std::count(rec.Percents.begin(), rec.Percents.end(), 100), 1);
        EXPECT_EQ(rec.Percents.back(), 100);
        EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty()) << "the part became the file";
    }
}

// Progress comes a few times a second, not per block: a 100 MB file over
// loopback would otherwise queue tens of thousands of reports to the window.
TEST_F(FtpDownloadTest, ProgressIsReportedAtIntervalsNotPerBlock) {
    const QByteArray content = RandomBytes(20 * 1000 * 1000);
    Ftp.Put("big.upd", content);
    const TFtpRequest request = Request("big.upd");
    Recorder rec(request.LocalFile);
    QElapsedTimer clock;
    clock.start();
    QString error;
    ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
    // Taken before the file is read back, so that the time spent comparing does not loosen the
    // limit on the number of reports.
    const qint64 elapsed = clock.elapsed();
    EXPECT_EQ(ReadAll(request.LocalFile), content);
    ASSERT_FALSE(rec.Totals.empty());
    EXPECT_EQ(rec.Totals.front(), 0) << "the first report shows the start";
    EXPECT_EQ(rec.Totals.back(), content.size());
    // The first and the last, and one per interval in between.
    EXPECT_LE(qint64(rec.Totals.size()), 2 + elapsed / kProgressIntervalMs + 1) << elapsed << " ms";
}

TEST_F(FtpDownloadTest, RelativeDirectoryAndSpecialCharactersInNames) {
    // A bare "#" would start the fragment of a URL and cut the name short, and a blank is not
    // allowed there, so the name arrives only if it is encoded.
    Ftp.Put("Update 1.0 #2.upd", "abc");
    TFtpRequest request = Request("Update 1.0 #2.upd");
    // No leading slash: the path is taken from the login directory. The slash at the end must not
    // lead to an empty path segment.
    request.Directory = Ftp.Name + "/";
    Recorder rec(request.LocalFile);
    QString error;
    ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(request.LocalFile), "abc");
}

TEST_F(FtpDownloadTest, EmptyFileIsASuccessAtZeroPercent) {
    Ftp.Put("empty.upd", "");
    const TFtpRequest request = Request("empty.upd");
    Recorder rec(request.LocalFile);
    QString error;
    ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
    EXPECT_TRUE(QFile::exists(request.LocalFile));
    EXPECT_EQ(ReadAll(request.LocalFile), "");
    // There is a single report, 0 of 0, and its percentage is 0. Both the percentage and the
    // status text have to avoid dividing by the size here.
    EXPECT_EQ(rec.Totals, std::vector<qint64>{0});
    EXPECT_EQ(rec.Percents, std::vector<int>{0});
    EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty());
    EXPECT_EQ(DownloadStatusText(0, 0), "Lade Update: 0 bytes von 0 bytes / 0 %");
}

// Failures before the transfer: false, and no local file or part is made.
TEST_F(FtpDownloadTest, FailuresBeforeTheTransferLeaveNoLocalFile) {
    Ftp.Put("orv2.upd", "content");
    struct Case {
        const char* name;
        // Changes the working request in place, so that each row fails for its own reason and not
        // for a second, unnoticed one.
        std::function<void(TFtpRequest&)> change;
    } cases[] = {
        {"file missing", [](TFtpRequest& r) { r.FileName = "none.upd"; }},
        {"directory missing", [](TFtpRequest& r) { r.Directory = "/no-such-dir"; }},
        {"default directory", [](TFtpRequest& r) { r.Directory = "?nonePath?"; }},
        {"login refused", [](TFtpRequest& r) { r.User = "nosuchuser", r.Password = "wrong"; }},
        {"server down", [](TFtpRequest& r) { r.Port = 1; }},
        {"default host", [](TFtpRequest& r) { r.Host = "?noneHost?"; }},
        {"implicit TLS asked of a plain server", [](TFtpRequest& r) { r.Encryption = TFtpEncryption::Implicit; }},
        {"explicit TLS asked of a plain server", [](TFtpRequest& r) { r.Encryption = TFtpEncryption::Explicit; }},
        {"local folder missing", [](TFtpRequest& r) { r.LocalFile = r.LocalFile + ".d/orv2.upd"; }},
    };
    for (const Case& c : cases) {
        TFtpRequest request = Request("orv2.upd");
        // The change has to come before the Recorder is made: the last row alters LocalFile, and
        // the Recorder keeps its own copy of that path for looking up parts.
        c.change(request);
        Recorder rec(request.LocalFile);
        QString error;
        EXPECT_FALSE(DownloadUpdateFile(request, rec, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(QFile::exists(request.LocalFile)) << c.name;
        EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty()) << c.name;
        // Started must stay silent here, since the Recorder's check in it expects a part file to
        // exist by then.
        EXPECT_EQ(rec.StartedCount, 0) << c.name;
        EXPECT_TRUE(rec.Totals.empty()) << c.name;
    }
}

// The vsftpd session (its "[pid N]" after the login) that changed to dir had
// its data connection protected, which vsftpd grants only on a TLS control
// connection ("AUTH SSL" itself is logged by the process before the login).
bool SessionUsedTls(const QByteArray& log, const QByteArray& dir) {
    const QList<QByteArray> lines = log.split('\n');
    QByteArray session;
    for (const QByteArray& line : lines) {
        // The closing quote belongs to the search text, so a folder whose name merely begins with
        // dir does not match.
        if (line.contains("FTP command:") && line.contains("\"CWD " + dir + "\"")) {
            const qsizetype from = line.indexOf("[pid ");
            // Cuts out the tag with both brackets: with "[pid " at 25 and "]" at 33 the length is
            // 33 - 25 + 1 = 9, as in "[pid 812]". The bracket at the end keeps "[pid 81]" from
            // matching session 812.
            session = line.mid(from, line.indexOf(']', from) - from + 1);
        }
    }
    // An empty text is contained in every line, so without this return the second pass would
    // accept the PROT answer of any session.
    if (session.isEmpty())
        return false;
    return std::any_of(lines.begin(), lines.end(), [&](const QByteArray& line) {
        return line.contains(session) && line.contains("FTP response:") && line.contains("\"200 PROT now Private.\"");
    });
}

TEST_F(FtpDownloadTest, ExplicitTlsWithTheTestCaDeliversTheWholeFile) {
    const QByteArray content = RandomBytes(300000);
    Ftp.Put("orv2.upd", content);
    TFtpRequest request = Request("orv2.upd");
    request.Port = FtpsPort();
    request.Encryption = TFtpEncryption::Explicit;
    ScopedEnv env("CURL_CA_BUNDLE", TlsFile("ca.pem"));
    Recorder rec(request.LocalFile);
    QString error;
    ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(request.LocalFile), content);
    EXPECT_EQ(rec.StartedCount, 1);
    ASSERT_FALSE(rec.Totals.empty());
    EXPECT_EQ(rec.Totals.back(), content.size());
    EXPECT_EQ(rec.Percents.back(), 100);
    const QByteArray log = ReadAll(RunDir() + QString("/ftps-%1/vsftpd.log").arg(FtpsPort()));
    EXPECT_TRUE(SessionUsedTls(log, "/" + Ftp.Name.toUtf8())) << log.right(1500).toStdString();
}

// Behind a proxy (the environment's ftp_proxy), TLS asked for goes through a
// tunnel: the proxy sees CONNECT requests and then, past explicit TLS's plain
// AUTH, only TLS records: never the login or an FTP command; the server sees
// TLS as without the proxy. A proxy that will not tunnel fails the download
// before anything is made.
TEST_F(FtpDownloadTest, TlsThroughAProxyIsTunnelledOrRefused) {
    const QByteArray content = RandomBytes(300000);
    Ftp.Put("orv2.upd", content);
    ScopedEnv ca("CURL_CA_BUNDLE", TlsFile("ca.pem"));
    enum class TOutcome { Whole, Refused, NoTls };
    const struct {
        const char* name;
        TFtpEncryption encryption;
        bool refuse;
        TOutcome outcome;
    } cases[] = {
        {"explicit TLS, the proxy tunnels", TFtpEncryption::Explicit, false, TOutcome::Whole},
        {"explicit TLS, the proxy refuses to tunnel", TFtpEncryption::Explicit, true, TOutcome::Refused},
        // The test server speaks explicit TLS only: the handshake fails, inside the tunnel.
        {"implicit TLS, the proxy tunnels", TFtpEncryption::Implicit, false, TOutcome::NoTls},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool refuse = c.outcome != TOutcome::Whole;
        ::test::TWebProxy proxy(c.refuse);
        ScopedEnv env("ftp_proxy", QByteArray::fromStdString(proxy.Address()));
        TFtpRequest request = Request("orv2.upd");
        request.Port = FtpsPort();
        request.Encryption = c.encryption;
        Recorder rec(request.LocalFile);
        QString error;
        EXPECT_EQ(DownloadUpdateFile(request, rec, &error), !refuse) << error.toStdString();
        const std::vector<std::string> requests = proxy.Requests();
        ASSERT_FALSE(requests.empty());
        EXPECT_EQ(requests.front(), "CONNECT 127.0.0.1:" + std::to_string(FtpsPort()) + " HTTP/1.1");
        for (const std::string& r : requests)
            EXPECT_EQ(r.rfind("CONNECT ", 0), 0u) << r;
        const std::string seen = proxy.ClientBytes();
        for (const char* plain : {"USER ", "PASS ", "CWD ", "SIZE ", "RETR "})
            EXPECT_EQ(seen.find(plain), std::string::npos) << plain;
        if (refuse) {
            EXPECT_EQ(rec.StartedCount, 0);
            EXPECT_FALSE(QFile::exists(request.LocalFile));
            EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty());
        } else {
            EXPECT_EQ(ReadAll(request.LocalFile), content);
            EXPECT_GE(requests.size(), 2u) << "the data connection is tunnelled too";
            const QByteArray log = ReadAll(RunDir() + QString("/ftps-%1/vsftpd.log").arg(FtpsPort()));
            EXPECT_TRUE(SessionUsedTls(log, "/" + Ftp.Name.toUtf8()));
            QFile::remove(request.LocalFile);
        }
    }
}

// A certificate not vouched for ends the download at the login: false, and
// the local file is neither made nor touched, as with any failure before the
// transfer. Plain FTP is no fallback once the server has agreed to TLS.
TEST_F(FtpDownloadTest, UntrustedCertificateFailsBeforeTheTransfer) {
    Ftp.Put("orv2.upd", "content");
    std::vector<TrustCase> cases(std::begin(kTrustCases), std::end(kTrustCases));
    cases.push_back({"implicit TLS asked of an explicit server", TlsFile("ca.pem"), false});
    for (const TrustCase& c : cases) {
        if (c.ok)
            continue;
        TFtpRequest request = Request("orv2.upd");
        request.Port = FtpsPort();
        request.Encryption =
            QByteArray(c.name).startsWith("implicit") ? TFtpEncryption::Implicit : TFtpEncryption::Explicit;
        ScopedEnv env("CURL_CA_BUNDLE", c.caBundle);
        Recorder rec(request.LocalFile);
        QString error;
        EXPECT_FALSE(DownloadUpdateFile(request, rec, &error)) << c.name;
        EXPECT_FALSE(error.isEmpty()) << c.name;
        EXPECT_FALSE(QFile::exists(request.LocalFile)) << c.name;
        EXPECT_EQ(rec.StartedCount, 0) << c.name;
        EXPECT_TRUE(rec.Totals.empty()) << c.name;

        // An older partial file of that name stays as it was.
        QFile old(request.LocalFile);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write(QByteArray(5000, 'o'));
        old.close();
        EXPECT_FALSE(DownloadUpdateFile(request, rec, &error)) << c.name;
        EXPECT_EQ(ReadAll(request.LocalFile), QByteArray(5000, 'o')) << c.name;
        EXPECT_EQ(rec.StartedCount, 0) << c.name;
        QFile::remove(request.LocalFile);
    }
}

// Without FTPEncryption a server that offers TLS is spoken to in plain FTP, so
// its certificate does not matter (none of the test CA is trusted here).
TEST_F(FtpDownloadTest, PlainFtpUnlessEncryptionIsAskedFor) {
    const QByteArray content = RandomBytes(20000);
    Ftp.Put("orv2.upd", content);
    TFtpRequest request = Request("orv2.upd");
    request.Port = FtpsPort();
    request.Host = "ftp://127.0.0.1"; // a scheme in the host changes nothing
    ScopedEnv env("CURL_CA_BUNDLE", std::nullopt);
    Recorder rec(request.LocalFile);
    QString error;
    ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(request.LocalFile), content);
    const QByteArray log = ReadAll(RunDir() + QString("/ftps-%1/vsftpd.log").arg(FtpsPort()));
    EXPECT_FALSE(SessionUsedTls(log, "/" + Ftp.Name.toUtf8()));
}

// A cancel flag set from another thread stops a download within a second, also
// while the server says nothing at all. What arrived stays in the part file
// for the next run; the local file itself is not made.
TEST_F(FtpDownloadTest, CancelStopsWithinASecondAndKeepsThePart) {
    SilentServer silent;
    BrokenFtpServer stalling(100000, 40000, BrokenFtpServer::TAfterSent::Stall);
    struct Case {
        const char* name;
        uint16_t port;
        bool cancelAfterData; // else after 300 ms
    } cases[] = {{"silent server", silent.Port(), false}, {"transfer stalls after 40000 bytes", stalling.Port(), true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFtpRequest request = Request("orv2.upd");
        request.Port = c.port;
        request.Directory = "updates";
        // The broken server reports 100000 bytes of 5 March 2024, 14:07:08 UTC.
        const QString part = PartFileName(request.LocalFile, 100000, 1709647628);
        TCancelFlag cancel{false};
        Recorder rec(request.LocalFile);
        QElapsedTimer clock;
        bool ok = true;
        qint64 stoppedAfter = 0;
        std::thread download([&] {
            ok = DownloadUpdateFile(request, rec, nullptr, &cancel);
            stoppedAfter = clock.elapsed();
        });
        if (c.cancelAfterData) {
            QElapsedTimer wait;
            wait.start();
            while (QFileInfo(part).size() == 0 && wait.elapsed() < 10000)
                QThread::msleep(20);
            EXPECT_GT(QFileInfo(part).size(), 0);
        } else {
            QThread::msleep(300);
        }
        clock.start();
        cancel = true;
        download.join();
        EXPECT_FALSE(ok);
        EXPECT_LT(stoppedAfter, ::test::kPromptMs);
        EXPECT_FALSE(QFile::exists(request.LocalFile));
        EXPECT_EQ(QFileInfo(part).size(), c.cancelAfterData ? 40000 : 0);
        EXPECT_EQ(PartsOf(request.LocalFile),
                  c.cancelAfterData ? QStringList{QFileInfo(part).fileName()} : QStringList{});
        QFile::remove(part);
    }
}

// The update-info GET stops the same way.
TEST(FetchUpdateInfoTest, CancelStopsWithinASecond) {
    SilentServer silent;
    TCancelFlag cancel{false};
    QElapsedTimer clock;
    TFetchResult result;
    qint64 stoppedAfter = 0;
    std::thread fetch([&] {
        result =
            FetchUpdateInfo(QString("http://127.0.0.1:%1/info.txt").arg(silent.Port()), kMaxUpdateInfoBytes, &cancel);
        stoppedAfter = clock.elapsed();
    });
    QThread::msleep(300);
    clock.start();
    cancel = true;
    fetch.join();
    EXPECT_FALSE(result.Ok);
    EXPECT_LT(stoppedAfter, ::test::kPromptMs);
}

// Unlike the stall, this failure comes without a cancel: the server closes the data connection
// after 40000 of the 100000 bytes it announced. The last progress must show what really arrived,
// 40000 * 100 / 100000 = 40 percent.
TEST_F(FtpDownloadTest, TransferBrokenInTheMiddleKeepsThePart) {
    BrokenFtpServer server(100000, 40000);
    TFtpRequest request = Request("orv2.upd");
    request.Port = server.Port();
    request.Directory = "updates";
    Recorder rec(request.LocalFile);
    QString error;
    EXPECT_FALSE(DownloadUpdateFile(request, rec, &error));
    EXPECT_EQ(rec.StartedCount, 1);
    EXPECT_FALSE(QFile::exists(request.LocalFile));
    // The number is the server's MDTM answer, 2024-03-05 14:07:08 UTC, in seconds since 1970. Size
    // and time in the server's replies must stay in step with this name.
    EXPECT_EQ(QFileInfo(PartFileName(request.LocalFile, 100000, 1709647628)).size(), 40000);
    ASSERT_FALSE(rec.Totals.empty());
    EXPECT_EQ(rec.Totals.back(), 40000);
    EXPECT_EQ(rec.Percents.back(), 40);
    EXPECT_NE(server.Commands().find("CWD updates\n"), std::string::npos) << server.Commands();
    EXPECT_NE(server.Commands().find("RETR orv2.upd\n"), std::string::npos) << server.Commands();
    EXPECT_NE(server.Commands().find("TYPE I\n"), std::string::npos) << server.Commands();
}

// No byte beyond what is announced reaches the disk: a SIZE above the limit
// (a signature is small) or other than the signed info's fails before RETR,
// with nothing local made; from a server that sends more than its SIZE at most
// SIZE bytes are written (libcurl stops there too).
TEST_F(FtpDownloadTest, SizeLimitsHoldBeforeAndDuringTheTransfer) {
    struct Case {
        const char* name;
        int64_t announced;
        int64_t sent;
        qint64 maxSize;
        qint64 expectedSize;
        std::optional<TDownloadRefusal> refusal; // refused before RETR, and why
    } cases[] = {
        {"a 1 MB .sig", 1000000, 1000000, 100, -1, TDownloadRefusal::TooLarge},
        {"a file of another size than the info's", 5000, 5000, -1, 4000, TDownloadRefusal::SizeDiffers},
        {"a .sig that says 90 bytes and sends 50000", 90, 50000, 100, -1, std::nullopt},
        {"a file that sends more than the info's size", 4000, 9000, -1, 4000, std::nullopt},
        {"an unbound file that sends more than its SIZE", 4000, 9000, -1, -1, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BrokenFtpServer server(c.announced, c.sent);
        TFtpRequest request = Request("orv2.upd");
        request.Port = server.Port();
        request.LocalFile = Local.filePath(QString("limits-%1/orv2.upd").arg(&c - cases));
        QDir().mkpath(QFileInfo(request.LocalFile).path());
        request.MaxSize = c.maxSize;
        request.ExpectedSize = c.expectedSize;
        Recorder rec(request.LocalFile);
        TDownloadRefusal refusal = TDownloadRefusal::None;
        const bool ok = DownloadUpdateFile(request, rec, nullptr, nullptr, &refusal);
        if (c.refusal) {
            EXPECT_FALSE(ok);
            EXPECT_EQ(refusal, *c.refusal);
            EXPECT_EQ(server.Commands().find("RETR"), std::string::npos) << server.Commands();
            EXPECT_EQ(QDir(QFileInfo(request.LocalFile).path()).entryList(QDir::Files | QDir::Hidden), QStringList{});
            continue;
        }
        for (const QString& name : QDir(QFileInfo(request.LocalFile).path()).entryList(QDir::Files | QDir::Hidden))
            EXPECT_LE(QFileInfo(QFileInfo(request.LocalFile).path() + "/" + name).size(), c.announced)
                << name.toStdString();
        for (qint64 total : rec.Totals)
            EXPECT_LE(total, c.announced);
    }
}

signature::TDigest Sha256Of(const QByteArray& bytes) {
    signature::TSha256 sha;
    sha.Add(reinterpret_cast<const std::uint8_t*>(bytes.constData()), std::size_t(bytes.size()));
    return sha.Finish();
}

// The SHA-256 the signed info binds is taken as the bytes arrive, over a part
// kept from an earlier run too; a whole file that differs is deleted.
TEST_F(FtpDownloadTest, TheBoundSha256IsCheckedAsTheFileArrives) {
    const QByteArray content = RandomBytes(300000, 7);
    Ftp.Put("bound.upd", content);
    struct Case {
        const char* name;
        QByteArray expected; // hashed for ExpectedSha256
        QByteArray keptPart;
        bool ok;
    } cases[] = {
        {"the file the info binds", content, {}, true},
        {"the same file continued from a kept part", content, content.left(100000), true},
        {"another file of the same size", RandomBytes(300000, 8), {}, false},
        {"a kept part of other bytes", content, RandomBytes(100000, 9), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFtpRequest request = Request("bound.upd");
        QFile::remove(request.LocalFile);
        request.ExpectedSize = content.size();
        request.ExpectedSha256 = Sha256Of(c.expected);
        if (!c.keptPart.isEmpty())
            WriteFile(PartFor(Ftp, "bound.upd", request.LocalFile), c.keptPart);
        Recorder rec(request.LocalFile);
        TDownloadRefusal refusal = TDownloadRefusal::None;
        EXPECT_EQ(DownloadUpdateFile(request, rec, nullptr, nullptr, &refusal), c.ok);
        EXPECT_EQ(refusal, c.ok ? TDownloadRefusal::None : TDownloadRefusal::HashDiffers);
        EXPECT_EQ(ReadAll(request.LocalFile), c.ok ? content : QByteArray());
        EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty());
    }
}

// The QFile closes when the function returns, so the bytes are on disk before the download looks
// for the part. A failed ASSERT leaves only this helper; the calling test goes on.
void WritePart(const QString& path, const QByteArray& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A part an earlier run left is continued when its name still matches the
// size and time the server reports: only the missing bytes travel (vsftpd's
// xferlog counts them) and the progress starts at the part. A part of the
// same file with another size or time is of a file the server no longer has:
// it goes, and the download starts over.
TEST_F(FtpDownloadTest, AKeptPartIsContinuedOnlyWhileTheServerFileIsTheSame) {
    const QByteArray content = RandomBytes(300000);
    const qint64 size = content.size();
    struct Case {
        const char* name;
        QByteArray part;
        qint64 partSize;  // in its name
        qint64 timeShift; // from the served file's time, in its name
        qint64 moved;
        qint64 firstProgress;
    } cases[] = {
        {"the first 120000 bytes", content.left(120000), size, 0, size - 120000, 120000},
        {"one byte", content.left(1), size, 0, size - 1, 1},
        {"empty", QByteArray(), size, 0, size, 0},
        {"whole, from a run that ended before its check", content, size, 0, 0, size},
        {"the server's file has another time", content.left(120000), size, -3600, size, 0},
        {"the server's file has another size", RandomBytes(120000, 7), 250000, 0, size, 0},
    };
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString("keep-%1.upd").arg(index++);
        Ftp.Put(name, content);
        const TFtpRequest request = Request(name);
        const qint64 mtime = QFileInfo(Ftp.File(name)).lastModified().toSecsSinceEpoch();
        const QString part = PartFileName(request.LocalFile, c.partSize, mtime + c.timeShift);
        WritePart(part, c.part);
        Recorder rec(request.LocalFile);
        QString error;
        ASSERT_TRUE(DownloadUpdateFile(request, rec, &error)) << error.toStdString();
        EXPECT_EQ(ReadAll(request.LocalFile), content);
        EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty()) << PartsOf(request.LocalFile).join(" ").toStdString();
        ASSERT_FALSE(rec.Totals.empty());
        EXPECT_EQ(rec.Totals.front(), c.firstProgress);
        EXPECT_EQ(rec.Totals.back(), size);
        EXPECT_EQ(rec.Sizes.front(), size);
        const std::vector<XferLine> moved = CompleteTransfersOf(FtpPort(), Ftp, name, c.moved > 0 ? 1 : 0);
        if (c.moved > 0) {
            ASSERT_EQ(moved.size(), 1u);
            EXPECT_EQ(moved[0].Bytes, c.moved);
        } else {
            EXPECT_TRUE(moved.empty()) << "nothing is fetched for a whole part";
        }
    }
}

// With CheckUpdateFile the whole file is checked before it takes its name. A
// part whose bytes were damaged on disk is found out after the transfer and
// deleted, so the next run starts over and gets a good file.
TEST_F(FtpDownloadTest, TheWholeFileIsCheckedBeforeItTakesItsName) {
    patch::test::UpdateFileBuilder builder;
    builder.Group("Orvelta", "2");
    builder.Added("orvelta", patch::test::Bytes(200000, 7));
    builder.Replaced("liesmich.txt", patch::test::ToBytes("neu"));
    const patch::test::Bytes built = builder.Build();
    const QByteArray update(reinterpret_cast<const char*>(built.data()), qsizetype(built.size()));
    Ftp.Put("orv2.upd", update);
    Ftp.Put("random.upd", RandomBytes(5000));
    TFtpRequest request = Request("orv2.upd");
    request.CheckUpdateFile = true;

    QByteArray damaged = update.left(update.size() / 2);
    // Flips a single bit and leaves the length alone, so the part still looks fit to be continued
    // and only the check of the whole file can notice it. The copy detaches from update, which
    // stays intact for the later comparison.
    damaged[30] = char(damaged[30] ^ 0x40);
    WritePart(PartFor(Ftp, "orv2.upd", request.LocalFile), damaged);
    Recorder first(request.LocalFile);
    QString error;
    EXPECT_FALSE(DownloadUpdateFile(request, first, &error));
    EXPECT_TRUE(error.contains("damaged update file (code 5)")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(request.LocalFile));
    EXPECT_TRUE(PartsOf(request.LocalFile).isEmpty());

    Recorder second(request.LocalFile);
    ASSERT_TRUE(DownloadUpdateFile(request, second, &error)) << error.toStdString();
    EXPECT_EQ(ReadAll(request.LocalFile), update);
    // A start at 0 shows that nothing of the damaged part was used again.
    EXPECT_EQ(second.Totals.front(), 0);

    TFtpRequest random = Request("random.upd");
    random.CheckUpdateFile = true;
    Recorder third(random.LocalFile);
    // The transfer itself succeeds here, with the right size; the check alone turns it into a
    // failure, and the file is not kept under either name.
    EXPECT_FALSE(DownloadUpdateFile(random, third, &error));
    EXPECT_TRUE(error.contains("code 4")) << error.toStdString();
    EXPECT_FALSE(QFile::exists(random.LocalFile));
    EXPECT_TRUE(PartsOf(random.LocalFile).isEmpty());
}

// In an FTP URL the slash after the host only separates, so an absolute directory needs its own
// slash written as %2F; "/pub" and "pub" would otherwise be the same. The encryption setting
// decides the scheme, whatever scheme the host text carries: implicit gives ftps, explicit and
// none give ftp. An IPv6 host gets brackets so that its colons are not read as a port.
TEST(FtpFileUrlTest, DirectoryAndNameAreEncoded) {
    using E = TFtpEncryption;
    struct Case {
        QString host;
        QString dir;
        QString file;
        QString url;
        // Rows that leave this out ask for plain FTP.
        TFtpEncryption encryption = TFtpEncryption::None;
    } cases[] = {
        {"ftp.example.org", "/pub/orvelta", "orv2.upd", "ftp://ftp.example.org/%2Fpub/orvelta/orv2.upd"},
        {"ftp.example.org", "pub/", "orv2.upd", "ftp://ftp.example.org/pub/orv2.upd"},
        {"ftp.example.org", "", "orv2.upd", "ftp://ftp.example.org/orv2.upd"},
        {"ftp.example.org", "/", "orv2.upd", "ftp://ftp.example.org/%2F/orv2.upd"},
        {"ftps://secure.example.org", "up", "a.upd", "ftps://secure.example.org/up/a.upd", E::Implicit},
        {"secure.example.org", "up", "a.upd", "ftps://secure.example.org/up/a.upd", E::Implicit},
        {"ftps://secure.example.org", "up", "a.upd", "ftp://secure.example.org/up/a.upd", E::Explicit},
        {"ftps://secure.example.org", "up", "a.upd", "ftp://secure.example.org/up/a.upd", E::None},
        {"ftp://plain.example.org/", "up", "a.upd", "ftp://plain.example.org/up/a.upd"},
        {"::1", "up", "a.upd", "ftp://[::1]/up/a.upd"},
        {"h", "?nonePath?", "a b#?.upd", "ftp://h/%3FnonePath%3F/a%20b%23%3F.upd"},
    };
    for (const Case& c : cases) {
        TFtpRequest r;
        r.Host = c.host;
        r.Encryption = c.encryption;
        r.Directory = c.dir;
        r.FileName = c.file;
        EXPECT_EQ(FtpFileUrl(r), c.url) << c.url.toStdString();
    }
}

// The worker-thread transfer delivers every result on the owner's thread, in order.
class SinkOnThread : public ITransferSink {
public:
    void UpdateInfoFetched(bool ok, const QByteArray& body, const TTransferFailure&) override {
        Check();
        Events << QString("info:%1:%2").arg(ok).arg(QString::fromUtf8(body));
        Done = true;
    }
    void SizeQueried(bool ok, qint64 size, const TTransferFailure&) override {
        Check();
        Events << QString("size:%1:%2").arg(ok).arg(size);
        Done = true;
    }
    void DownloadStarted() override {
        Check();
        Events << "started";
    }
    void DownloadProgress(qint64 total, qint64 size) override {
        Check();
        Events << QString("progress:%1/%2").arg(total).arg(size);
    }
    void DownloadFinished(bool ok, TDownloadRefusal, const TTransferFailure&) override {
        Check();
        Events << QString("finished:%1").arg(ok);
        Done = true;
    }
    void Check() { EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread()); }
    QStringList Events;
    bool Done = false;
};

// Runs the event loop itself, because results are handed over through it: a blocking wait on this
// thread would keep them from ever arriving. The limit of 20 seconds turns a lost result into a
// failed test instead of a hang.
void WaitFor(const SinkOnThread& sink) {
    QElapsedTimer timer;
    timer.start();
    while (!sink.Done && timer.elapsed() < 20000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    ASSERT_TRUE(sink.Done);
}

TEST(CurlTransferTest, ResultsArriveOnTheOwnersThread) {
    ServedFolder web("http-root");
    web.Put("info.txt", "1 a.upd");
    TCurlTransfer transfer;
    SinkOnThread sink;
    transfer.StartUpdateInfoFetch(HttpBase() + web.Name + "/info.txt", kMaxUpdateInfoBytes, sink);
    WaitFor(sink);
    EXPECT_EQ(sink.Events, QStringList{"info:1:1 a.upd"});

    ServedFolder ftp("ftp-root");
    ftp.Put("u.upd", RandomBytes(10000));
    QTemporaryDir local;
    TFtpRequest r;
    r.Host = "127.0.0.1";
    r.Port = FtpPort();
    r.User = "anonymous";
    r.Password = "x";
    r.Directory = ftp.Name;
    r.FileName = "u.upd";
    r.LocalFile = local.filePath("u.upd");
    SinkOnThread downloadSink;
    transfer.StartDownload(r, downloadSink);
    EXPECT_TRUE(downloadSink.Events.isEmpty()) << "nothing is delivered before the event loop runs";
    WaitFor(downloadSink);
    EXPECT_EQ(downloadSink.Events.front(), "started");
    EXPECT_EQ(downloadSink.Events.back(), "finished:1");
    EXPECT_EQ(downloadSink.Events.at(downloadSink.Events.size() - 2), "progress:10000/10000");
}

// Cancel reaches the worker: a download from a server that never answers
// reports its failure within a second.
TEST(CurlTransferTest, CancelEndsATransferWithinASecond) {
    SilentServer silent;
    QTemporaryDir local;
    TFtpRequest r;
    r.Host = "127.0.0.1";
    r.Port = silent.Port();
    r.FileName = "u.upd";
    r.LocalFile = local.filePath("u.upd");
    TCurlTransfer transfer;
    SinkOnThread sink;
    transfer.StartDownload(r, sink);
    QThread::msleep(300);
    QElapsedTimer clock;
    clock.start();
    transfer.Cancel();
    WaitFor(sink);
    EXPECT_LT(clock.elapsed(), ::test::kPromptMs);
    EXPECT_EQ(sink.Events, QStringList{"finished:0"});
    EXPECT_FALSE(QFile::exists(r.LocalFile));
}

} // namespace
