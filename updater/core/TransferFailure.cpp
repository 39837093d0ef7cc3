#include "TransferFailure.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

#include <sys/statvfs.h>

namespace updater {

namespace {

// "1,2 GB": decimal units, as the disk's size is sold and shown by file managers.
QString SizeText(qint64 bytes) {
    return QLocale(QLocale::German, QLocale::Germany).formattedDataSize(bytes, 1, QLocale::DataSizeSIFormat);
}

} // namespace

QString FailureCauseText(const TTransferFailure& failure) {
    switch (failure.Cause) {
    case TFailureCause::Unknown:
        return {};
    case TFailureCause::Unreachable:
        return QStringLiteral("Grund: Der Server ist nicht erreichbar.");
    case TFailureCause::CertificateUntrusted:
        return QStringLiteral("Grund: Dem Zertifikat des Servers wird nicht vertraut.");
    case TFailureCause::TlsFailed:
        return QStringLiteral("Grund: Eine verschlüsselte Verbindung zum Server kam nicht zustande.");
    case TFailureCause::LoginRefused:
        return QStringLiteral("Grund: Der Server hat die Anmeldung abgelehnt.");
    case TFailureCause::NotOnServer:
        return QStringLiteral("Grund: Die Datei liegt nicht auf dem Server.");
    case TFailureCause::ServerStatus:
        return QStringLiteral("Grund: Der Server antwortete mit dem Status %1.").arg(failure.Status);
    case TFailureCause::Broken:
        return QStringLiteral("Grund: Die Verbindung ist abgebrochen. Der bereits geladene Teil bleibt für den "
                              "nächsten Versuch erhalten.");
    case TFailureCause::Stalled:
        return QStringLiteral("Grund: Der Server antwortet nicht mehr. Der bereits geladene Teil bleibt für den "
                              "nächsten Versuch erhalten.");
    case TFailureCause::TooLarge:
        return QStringLiteral("Grund: Die Datei auf dem Server ist größer als erlaubt.");
    case TFailureCause::DiskFull:
        return QStringLiteral("Grund: Der Datenträger ist voll.");
    case TFailureCause::DiskFullPartKept:
        return QStringLiteral("Grund: Der Datenträger ist voll. Der bereits geladene Teil bleibt für den nächsten "
                              "Versuch erhalten.");
    case TFailureCause::NoRoom:
        return QStringLiteral("Grund: Auf dem Datenträger ist nicht genug Platz: benötigt werden %1, frei sind %2. "
                              "Es wurde nichts geladen.")
            .arg(SizeText(failure.Needed), SizeText(failure.Free));
    case TFailureCause::SignatureWrong:
        return QStringLiteral("Grund: Die Signatur passt nicht zur Update-Datei.");
    case TFailureCause::Damaged:
        return QStringLiteral("Grund: Die Update-Datei ist beschädigt.");
    }
    return {};
}

qint64 RoomNeeded(qint64 size, qint64 alreadyThere) {
    constexpr qint64 kSlack = 10 * 1000 * 1000;
    return qMax<qint64>(0, size - alreadyThere) + 2 * size + kSlack;
}

qint64 FreeBytesIn(const QString& folder) {
    struct statvfs st {};
    if (statvfs(QFile::encodeName(folder).constData(), &st) != 0)
        return -1;
    return qint64(st.f_bavail) * qint64(st.f_frsize);
}

qint64 KeptPartBytes(const QString& localFile, qint64 size) {
    const QFileInfo local(localFile);
    qint64 most = 0;
    const QString pattern = local.fileName() + QLatin1Char('.') + QString::number(size) + QStringLiteral(".*.part");
    for (const QFileInfo& part : local.dir().entryInfoList({pattern}, QDir::Files | QDir::Hidden))
        if (part.size() <= size)
            most = qMax(most, part.size());
    return most;
}

} // namespace updater
