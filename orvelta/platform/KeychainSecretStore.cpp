#include "KeychainSecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace orvelta {
namespace {

// Runs job to completion; QtKeychain reports through the finished signal only.
void runToCompletion(QKeychain::Job& job) {
    job.setAutoDelete(false);
    QEventLoop loop;
    bool done = false; // a job that finishes inside start() must not leave exec() waiting
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job.start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
}

QString describe(const QKeychain::Job& job) {
    const QString text = job.errorString();
    return text.isEmpty() ? QStringLiteral("Fehler %1 des Schlüsselbunds").arg(job.error()) : text;
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

SecretResult KeychainSecretStore::read(const QString& key) {
    QKeychain::ReadPasswordJob job(service_);
    job.setKey(key);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError)
        return {SecretResult::Status::Found, job.textData(), {}};
    if (job.error() == QKeychain::EntryNotFound)
        return {SecretResult::Status::NotFound, {}, {}};
    return {SecretResult::Status::Error, {}, describe(job)};
}

QString KeychainSecretStore::write(const QString& key, const QString& value) {
    QKeychain::WritePasswordJob job(service_);
    job.setKey(key);
    job.setTextData(value);
    runToCompletion(job);
    return job.error() == QKeychain::NoError ? QString() : describe(job);
}

QString KeychainSecretStore::remove(const QString& key) {
    QKeychain::DeletePasswordJob job(service_);
    job.setKey(key);
    runToCompletion(job);
    if (job.error() == QKeychain::NoError || job.error() == QKeychain::EntryNotFound)
        return {};
    return describe(job);
}

} // namespace orvelta
