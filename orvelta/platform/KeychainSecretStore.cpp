#include "KeychainSecretStore.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

#include <memory>

namespace orvelta {
namespace {

QString describe(const QKeychain::Job& job) {
    const QString text = job.errorString();
    return text.isEmpty() ? QStringLiteral("Fehler %1 des Schlüsselbunds").arg(job.error()) : text;
}

SecretResult resultOfJob(const QKeychain::Job& job, SecretOperation::Kind kind) {
    const QKeychain::Error error = job.error();
    if (error == QKeychain::NoError) {
        if (kind == SecretOperation::Kind::Read)
            return {SecretResult::Status::Found, static_cast<const QKeychain::ReadPasswordJob&>(job).textData(), {}};
        return {};
    }
    // A key that is not there is no failure: nothing to read, nothing to remove.
    if (error == QKeychain::EntryNotFound && kind != SecretOperation::Kind::Write)
        return {};
    const QString text = describe(job);
    return {SecretResult::Status::Error, {}, text, KeychainSecretStore::Classify(error, text)};
}

QKeychain::Job* makeJob(const QString& service, const SecretOperation& op) {
    QKeychain::Job* job = nullptr;
    switch (op.kind) {
    case SecretOperation::Kind::Read:
        job = new QKeychain::ReadPasswordJob(service);
        break;
    case SecretOperation::Kind::Write: {
        auto* write = new QKeychain::WritePasswordJob(service);
        write->setTextData(op.value);
        job = write;
        break;
    }
    case SecretOperation::Kind::Remove:
        job = new QKeychain::DeletePasswordJob(service);
        break;
    }
    job->setKey(op.key);
    return job;
}

// Runs op to completion; QtKeychain reports through the finished signal only.
SecretResult runToCompletion(const QString& service, const SecretOperation& op) {
    std::unique_ptr<QKeychain::Job> job(makeJob(service, op));
    job->setAutoDelete(false);
    QEventLoop loop;
    bool done = false; // a job that finishes inside start() must not leave exec() waiting
    QObject::connect(job.get(), &QKeychain::Job::finished, &loop, [&] {
        done = true;
        loop.quit();
    });
    job->start();
    if (!done)
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    return resultOfJob(*job, op.kind);
}

} // namespace

KeychainSecretStore::KeychainSecretStore(QString service) : service_(std::move(service)) {}

SecretFailure KeychainSecretStore::Classify(int error, const QString& text) {
    if (error == QKeychain::NoBackendAvailable)
        return SecretFailure::Unavailable;
    if (error == QKeychain::AccessDenied || error == QKeychain::AccessDeniedByUser)
        return SecretFailure::Locked;
    const auto says = [&](const char* words) { return text.contains(QLatin1String(words), Qt::CaseInsensitive); };
    // The texts of GLib's D-Bus client (under libsecret) and of QtDBus.
    if (says("not provided by any .service") || says("ServiceUnknown") || says("autolaunch") ||
        says("Could not connect") || says("Failed to connect") || says("Cannot connect") || says("No such file"))
        return SecretFailure::Unavailable;
    if (says("Timeout was reached") || says("NoReply") || says("did not receive a reply") || says("timed out"))
        return SecretFailure::NoAnswer;
    // A locked collection, and the prompt to unlock it dismissed or impossible.
    if (says("locked") || says("Object does not exist") || says("prompt") || says("dismissed"))
        return SecretFailure::Locked;
    return SecretFailure::Other;
}

bool KeychainSecretStore::waitsForUser() {
    QDBusConnectionInterface* bus = QDBusConnection::sessionBus().interface();
    if (!bus)
        return false;
    // The Secret Service (GNOME keyring, KeePassXC, KDE's ksecretd) and KDE's
    // wallet, which QtKeychain uses on KDE desktops.
    for (const char* name : {"org.freedesktop.secrets", "org.kde.kwalletd6", "org.kde.kwalletd5"}) {
        if (bus->isServiceRegistered(QLatin1String(name)).value())
            return true;
    }
    return false;
}

SecretResult KeychainSecretStore::read(const QString& key) {
    SecretResult result = runToCompletion(service_, {SecretOperation::Kind::Read, key, {}});
    return result;
}

QString KeychainSecretStore::write(const QString& key, const QString& value) {
    return runToCompletion(service_, {SecretOperation::Kind::Write, key, value}).message;
}

QString KeychainSecretStore::remove(const QString& key) {
    return runToCompletion(service_, {SecretOperation::Kind::Remove, key, {}}).message;
}

void KeychainSecretStore::start(const SecretOperation& op, Done done) {
    QKeychain::Job* job = makeJob(service_, op);
    // The job deletes itself once it has finished; one that never finishes
    // stays (the caller has given up on it by then).
    job->setAutoDelete(true);
    const SecretOperation::Kind kind = op.kind;
    QObject::connect(job, &QKeychain::Job::finished, job,
                     [done = std::move(done), kind](QKeychain::Job* finished) { done(resultOfJob(*finished, kind)); });
    // Started from the event loop: a job that fails at once still answers later.
    QMetaObject::invokeMethod(job, &QKeychain::Job::start, Qt::QueuedConnection);
}

} // namespace orvelta
