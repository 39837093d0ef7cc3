// The online state from routing-table texts and a fake /sys/class/net.
#include "linux/RouteOnlineState.h"
#include "TestFiles.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cctype>
#include <string>

using namespace orvelta;
namespace F = ConnectedFlags;

namespace {

const char* kHeader4 = "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n";

struct TRouteCase {
    const char* Name;
    const char* Route4; // lines after the header
    const char* Route6; // whole file
    bool Proxy;
    bool Online;
    std::uint32_t Flags;
};

// A default route has both destination and mask zero. In the flags column 0001 means up and 0002
// means gateway: 0003 is a usual gateway route, 0001 a point-to-point one, and 0002 alone is a
// route that is not up. The metric is the seventh column, so ppp0 with 50 beats eth0 with 100
// although its row comes later.
const TRouteCase kCases[] = {
    {"no routes at all", "", "", false, false, F::Offline},
    {"no default route, proxy configured", "eth0\t0002A8C0\t00000000\t0001\t0\t0\t0\t00FFFFFF\t0\t0\t0\n", "", true,
     false, F::Offline},
    {"default over ethernet", "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n", "", false, true,
     F::Lan},
    {"default over ppp without gateway flag", "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false,
     true, F::Modem},
    {"default over ppp with proxy", "ppp0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", true, true,
     F::Modem | F::Proxy},
    {"lowest metric wins (ppp 50 before eth 100)",
     "eth0\t00000000\t0102A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
     "ppp0\t00000000\t00000000\t0001\t0\t0\t50\t00000000\t0\t0\t0\n",
     "", false, true, F::Modem},
    {"route that is down does not count", "eth0\t00000000\t0102A8C0\t0002\t0\t0\t0\t00000000\t0\t0\t0\n", "", false,
     false, F::Offline},
    {"wwan modem in raw-IP mode", "wwan0\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "", false, true,
     F::Modem},
    {"IPv6 default only", "",
     "00000000000000000000000000000000 00 00000000000000000000000000000000 00 fe800000000000000000000000000001 "
     "00000400 00000001 00000000 00000003     eth0\n",
     false, true, F::Lan},
    {"IPv6 unreachable over lo is no route", "",
     "00000000000000000000000000000000 00 00000000000000000000000000000000 00 00000000000000000000000000000000 "
     "ffffffff 00000001 00000000 00200200       lo\n",
     false, false, F::Offline},
    {"interface names cannot leave the sysfs folder", "..\t00000000\t00000000\t0001\t0\t0\t0\t00000000\t0\t0\t0\n", "",
     false, false, F::Offline},
};

class RouteOnlineStateTest : public ::testing::TestWithParam<TRouteCase> {};

// Each case gets the same three interfaces and differs just in its route texts and its proxy
// answer, so the flags can come from nothing but the chosen route.
TEST_P(RouteOnlineStateTest, FlagsFollowTheDefaultRoute) {
    const TRouteCase& c = GetParam();
    QTemporaryDir dir;
    TRoutePaths paths{dir.filePath("proc"), dir.filePath("net")};
    WriteFile(paths.ProcDir + "/net/route", QByteArray(kHeader4) + c.Route4);
    WriteFile(paths.ProcDir + "/net/ipv6_route", c.Route6);
    WriteFile(paths.SysNetDir + "/eth0/type", "1\n");
    WriteFile(paths.SysNetDir + "/ppp0/type", "512\n");
    // This type is not the one ppp0 has; the DEVTYPE line in uevent is what lets the interface
    // count as a modem.
    WriteFile(paths.SysNetDir + "/wwan0/type", "65534\n");
    WriteFile(paths.SysNetDir + "/wwan0/uevent", "DEVTYPE=wwan\nINTERFACE=wwan0\n");
    WriteFile(dir.filePath("type"), "512\n"); // what ".." would reach

    const bool proxy = c.Proxy;
    int asked = 0;
    // The comma expression counts the question and then gives the answer, so the test can tell
    // whether the proxy was asked for.
    TRouteOnlineState state(paths, [proxy, &asked] { return ++asked, proxy; });
    // Whether alone (the tick's question) never asks for the proxy.
    EXPECT_EQ(state.IsOnline(), c.Online);
    EXPECT_EQ(asked, 0);
    std::uint32_t flags = 0;
    EXPECT_EQ(state.GetConnectedState(flags), c.Online);
    EXPECT_EQ(flags, c.Flags);
}

// GoogleTest takes only letters, digits and underscores in parameter names, and they must be
// unique. "default over ppp with proxy" becomes "default_over_ppp_with_proxy"; two cases that
// differ in punctuation alone would collide. The cast is needed because isalnum is undefined for
// negative char values.
std::string CaseName(const ::testing::TestParamInfo<TRouteCase>& param) {
    std::string n = param.param.Name;
    for (char& ch : n)
        if (!std::isalnum(static_cast<unsigned char>(ch)))
            ch = '_';
    return n;
}

INSTANTIATE_TEST_SUITE_P(Routes, RouteOnlineStateTest, ::testing::ValuesIn(kCases), CaseName);

TEST(RouteOnlineState, MissingProcFilesMeanOffline) {
    QTemporaryDir dir;
    // The proxy callback says yes, yet the flags must stay Offline: a configured proxy does not
    // count without a route.
    TRouteOnlineState state(TRoutePaths{dir.filePath("nothing"), dir.filePath("nothing")}, [] { return true; });
    std::uint32_t flags = 0;
    EXPECT_FALSE(state.GetConnectedState(flags));
    EXPECT_EQ(flags, F::Offline);
}

} // namespace
