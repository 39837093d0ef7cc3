#pragma once
// Why an update could not be fetched or applied, in the user's words and in
// technical ones.
#include <QString>
#include <QtGlobal>

namespace updater {

// Why a transfer failed: the cause names the second line of the message box
// (FailureCauseText), Detail is the technical reason for standard error.
enum class TFailureCause {
    Unknown,
    Unreachable,          // no name resolution, no connection
    CertificateUntrusted, // the server's certificate did not verify
    TlsFailed,            // no TLS session (handshake, or the server offers none)
    LoginRefused,
    NotOnServer,      // FTP 550, HTTP 404
    ServerStatus,     // another HTTP status outside 2xx (Status holds it)
    Broken,           // the connection broke during the transfer
    Stalled,          // no byte for a minute
    TooLarge,         // more than the limit for the update info or a .sig
    DiskFull,         // while a file was written (an apply, a copy)
    DiskFullPartKept, // during a download or its check: the part stays
    NoRoom,           // too little free space before the transfer (Needed, Free)
    SignatureWrong,
    Damaged, // the update file's structure or CRCs do not hold
};

struct TTransferFailure {
    TFailureCause Cause = TFailureCause::Unknown;
    QString Detail{};
    long Status = 0;
    qint64 Needed = -1;
    qint64 Free = -1;
};

// The German line that says why, shown below the error's fixed text.
QString FailureCauseText(const TTransferFailure& failure);

// Room a download needs in its folder before it starts, in bytes: the rest of
// the file (size - alreadyThere), and then twice the file's size for checking
// and applying it (the decoded payload is written once by the check and once
// by the engine, beside the new files it becomes; update files of this format
// are compressed, so the payload is larger than the file), plus 10 MB for the
// engine's temporary and backup names and the logs.
qint64 RoomNeeded(qint64 size, qint64 alreadyThere);

// Bytes free for this user on the file system of folder; -1 when unknown.
qint64 FreeBytesIn(const QString& folder);

// The most bytes a part kept for localFile by an earlier download of a file
// of this size holds ("<name>.<size>.<time>.part" beside it); 0 when none.
qint64 KeptPartBytes(const QString& localFile, qint64 size);

} // namespace updater
