#pragma once
// What needs Qt Network lives in a module beside the program,
// "orvelta-network.so", loaded the first time it is needed: Qt Network brings
// Kerberos, GSSAPI and libproxy along, and loading them would slow every start
// of the strip for a report that is rarely sent and a proxy that only the
// error report's online check names.
//
// The module exports one C function, orvelta_network_module, that returns its
// table of entry points (TNetworkModuleApi). The table's Version changes with
// any change of the table or of the types it passes; a module of another
// version is not used.

#include "ReportExchange.h"

#include <QString>

namespace orvelta::mail {

struct TNetworkModuleApi {
    static constexpr int kVersion = 1;
    int Version = kVersion;
    TExchangeResult (*RunReportExchange)(const TReportSettings& settings, const QByteArray& message,
                                         const std::function<void(int percent)>& progress,
                                         const std::atomic<bool>& abort) = nullptr;
    // Whether the system's proxy settings name a proxy for web traffic.
    bool (*SystemProxyConfigured)() = nullptr;
};

// The module's file name.
inline constexpr char kNetworkModuleName[] = "orvelta-network.so";

// The table of the module in folder (loaded once per folder and kept); nullptr
// with a reason in error when it cannot be loaded.
const TNetworkModuleApi* LoadNetworkModule(const QString& folder, QString* error = nullptr);

// The exchange of the module beside the program (a failed exchange when it
// cannot be loaded), and its answer on the proxy (false when it cannot be loaded).
TExchangeResult RunReportExchangeFromModule(const TReportSettings& settings, const QByteArray& message,
                                            const std::function<void(int percent)>& progress,
                                            const std::atomic<bool>& abort);
bool SystemProxyConfiguredFromModule();

} // namespace orvelta::mail
