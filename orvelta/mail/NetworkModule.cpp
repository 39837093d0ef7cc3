/*
 * Loads the network module on demand, checks its table of entry points and forwards calls to it.
 * Both forwarding functions go through LoadNetworkModule with the program's folder, so they share
 * one table, cached by path under a mutex.
 */
#include "NetworkModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QHash>
#include <QLibrary>
#include <QMutex>

namespace orvelta::mail {

namespace {

using TEntry = const TNetworkModuleApi* (*)();

QString ProgramFolder() {
    return QCoreApplication::applicationDirPath();
}

} // namespace

const TNetworkModuleApi* LoadNetworkModule(const QString& folder, QString* error) {
    // Loaded modules stay loaded: their code may still run on a worker thread.
    static QMutex mutex;
    static QHash<QString, const TNetworkModuleApi*> loaded;
    const QMutexLocker lock(&mutex);
    const QString path = QDir(folder).absoluteFilePath(QString::fromLatin1(kNetworkModuleName));
    if (const TNetworkModuleApi* api = loaded.value(path))
        return api;
    QLibrary library(path);
    // resolve loads the library itself, and gives null both when loading fails and when the symbol
    // is absent.
    const auto entry = reinterpret_cast<TEntry>(library.resolve("orvelta_network_module"));
    const TNetworkModuleApi* api = entry ? entry() : nullptr;
    // Version is compared before the function pointers are read, because a table of another
    // version may be laid out differently.
    if (!api || api->Version != TNetworkModuleApi::kVersion || !api->RunReportExchange || !api->SystemProxyConfigured) {
        if (error)
            *error = entry ? QStringLiteral("%1: not of this program's version").arg(path) : library.errorString();
        if (library.isLoaded())
            library.unload();
        // A failure is not cached, so the next call tries to load again.
        return nullptr;
    }
    // The QLibrary object ends here, but its destructor does not unload, so the cached table stays
    // valid.
    loaded.insert(path, api);
    return api;
}

TExchangeResult RunReportExchangeFromModule(const TReportSettings& settings, const QByteArray& message,
                                            const std::function<void(int percent)>& progress,
                                            const std::atomic<bool>& abort) {
    QString error;
    const TNetworkModuleApi* api = LoadNetworkModule(ProgramFolder(), &error);
    if (!api)
        return {false, QStringLiteral("the network module could not be loaded: ") + error};
    return api->RunReportExchange(settings, message, progress, abort);
}

bool SystemProxyConfiguredFromModule() {
    const TNetworkModuleApi* api = LoadNetworkModule(ProgramFolder());
    return api && api->SystemProxyConfigured();
}

} // namespace orvelta::mail
