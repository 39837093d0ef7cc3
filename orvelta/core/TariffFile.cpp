#include "TariffFile.h"

#include "AtomicFile.h"
#include "PosixFile.h"
#include "UserList.h"

#include <QFile>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace orvelta {
namespace {

constexpr qint64 kHeadSize = TarifHeaderSize + TotalsSize; // 100

qint64 recordSize(std::int32_t version) {
    return version == 2 ? TarifRecV2Size : TarifRecSize;
}

// Records the header announces (LastIndex + 1, none when negative).
qint64 announcedRecords(const TTarifHeader& h) {
    return h.LastIndex < 0 ? 0 : static_cast<qint64>(h.LastIndex) + 1;
}

// The part of a tariff file that LoadTarifFile reads: the 100-byte head and at
// most the announced records, never more than the file holds.
common::IoStatus readTarifBytes(const QString& path, QByteArray& bytes, qint64& fileSize) {
    bytes.clear();
    common::UniqueFd fd;
    std::int64_t size = 0;
    if (const common::IoStatus opened = common::OpenForReading(path, fd, size); !opened.ok())
        return opened;
    fileSize = size;
    bytes.resize(kHeadSize);
    qint64 got = common::ReadAt(fd.get(), bytes.data(), kHeadSize, 0);
    if (got < 0)
        return common::IoStatus::fromErrno(errno);
    bytes.resize(got);
    if (got == kHeadSize) {
        TarifHeaderBytes hb{};
        std::copy_n(bytes.constData(), TarifHeaderSize, reinterpret_cast<char*>(hb.data()));
        const TTarifHeader header = decodeTarifHeader(hb);
        const qint64 wanted =
            std::min(std::min<qint64>(announcedRecords(header), MaxTarife) * recordSize(header.Version),
                     std::max<qint64>(0, fileSize - kHeadSize));
        bytes.resize(kHeadSize + wanted);
        got = common::ReadAt(fd.get(), bytes.data() + kHeadSize, wanted, kHeadSize);
        if (got < 0)
            return common::IoStatus::fromErrno(errno);
        bytes.resize(kHeadSize + got);
    }
    return {};
}

// Keeps a copy of a damaged file as "<file>.bak" before it is replaced: a hard
// link to the old content when the file system has them, else a copy.
common::IoStatus backUp(const QString& path) {
    const QString bak = path + QStringLiteral(".bak");
    const QByteArray from = QFile::encodeName(path);
    const QByteArray to = QFile::encodeName(bak);
    if (::unlink(to.constData()) != 0 && errno != ENOENT)
        return common::IoStatus::fromErrno(errno);
    if (::link(from.constData(), to.constData()) == 0)
        return {};
    QByteArray bytes;
    common::IoStatus st = common::readWholeFile(path, bytes, qint64(1) << 30);
    if (!st)
        return st;
    return common::replaceFileAtomically(bak, bytes);
}

} // namespace

QString passwordKey(const QString& tarifFilePath, int index) {
    return tarifFilePath + QLatin1Char('#') + QString::number(index);
}

bool parseTarifFile(QByteArrayView bytes, ParsedTarifFile& out) {
    out = ParsedTarifFile();
    if (bytes.size() < kHeadSize)
        return false;
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    TarifHeaderBytes hb{};
    TotalsBytes tb{};
    std::copy_n(p, TarifHeaderSize, hb.begin());
    std::copy_n(p + TarifHeaderSize, TotalsSize, tb.begin());
    out.header = decodeTarifHeader(hb);
    out.totals = decodeTotals(tb);

    const qint64 recSize = recordSize(out.header.Version);
    const qint64 announced = announcedRecords(out.header);
    const qint64 present = (bytes.size() - kHeadSize) / recSize;
    const qint64 count = std::min({announced, present, static_cast<qint64>(MaxTarife)});
    out.tarife.reserve(count);
    for (qint64 i = 0; i < count; ++i) {
        const std::uint8_t* rec = p + kHeadSize + i * recSize;
        if (out.header.Version == 2) {
            TarifRecV2Bytes b{};
            std::copy_n(rec, TarifRecV2Size, b.begin());
            out.tarife.append(decodeTarifRecV2(b));
        } else {
            TarifRecBytes b{};
            std::copy_n(rec, TarifRecSize, b.begin());
            out.tarife.append(decodeTarifRec(b));
        }
    }
    out.complete = count == announced;
    return true;
}

LoadTarifReport LoadTarifFile(const QString& programDir, const QString& user, QList<TTarifRec>& tarife, Totals& totals,
                              SecretStore& secrets) {
    LoadTarifReport report;
    tarife.clear();
    report.listStatus = LookupTarifPath(programDir, user, report.path);
    if (report.path == NoTarifFile) {
        report.outcome = LoadTarifReport::Outcome::NotInList;
        return report;
    }

    QByteArray bytes;
    qint64 fileSize = 0;
    report.openStatus = readTarifBytes(report.path, bytes, fileSize);
    if (!report.openStatus) {
        // Only a file that is gone drops the user; a permission problem or a
        // shortage of file handles must not cost the user their entry.
        if (report.openStatus.code() == ENOENT) {
            report.outcome = LoadTarifReport::Outcome::Missing;
            report.listStatus = RemoveUser(programDir, user);
        } else {
            report.outcome = LoadTarifReport::Outcome::Unreadable;
        }
        return report;
    }

    ParsedTarifFile parsed;
    if (!parseTarifFile(bytes, parsed)) {
        report.outcome = LoadTarifReport::Outcome::ShortHeader;
        return report;
    }
    totals = parsed.totals;
    report.outcome = parsed.complete ? LoadTarifReport::Outcome::Loaded : LoadTarifReport::Outcome::ShortRecords;

    for (int i = 0; i < parsed.tarife.size(); ++i) {
        TTarifRec& rec = parsed.tarife[i];
        if (!rec.Password.isEmpty())
            continue; // a file from before passwords moved out keeps its clear value until the next save
        if (!report.secretError.isEmpty()) {
            rec.StoredPasswordIndex = i; // the store failed already; don't ask again
            continue;
        }
        const SecretResult secret = secrets.read(passwordKey(report.path, i));
        if (secret.found())
            rec.Password = secret.value;
        else if (secret.failed()) {
            report.secretError = secret.message;
            rec.StoredPasswordIndex = i;
        }
    }
    tarife = std::move(parsed.tarife);
    return report;
}

SaveTarifReport SaveTarifFile(const QString& programDir, const QString& user, QList<TTarifRec>& tarife,
                              const Totals& totals, SecretStore& secrets) {
    SaveTarifReport report;
    QString path;
    // A user list that exists but cannot be read must not pass for "user not
    // listed": that would drop the save without a word.
    report.file = LookupTarifPath(programDir, user, path);
    if (!report.file || path == NoTarifFile)
        return report;
    report.path = path;

    // What is on disk now: was it whole, and how many passwords may it own?
    bool exists = false;
    bool damaged = false;
    qint64 oldCount = 0;
    {
        QByteArray head;
        qint64 size = 0;
        if (readTarifBytes(path, head, size)) {
            exists = true;
            ParsedTarifFile old;
            if (!parseTarifFile(head, old)) {
                damaged = true;
            } else {
                damaged = !old.complete;
                oldCount = old.tarife.size();
            }
        }
    }

    // Passwords that could not be read at load time: try once more now, before
    // any key is rewritten (a deleted tariff may have moved them to a new index).
    for (TTarifRec& rec : tarife) {
        if (rec.StoredPasswordIndex < 0)
            continue;
        if (!rec.Password.isEmpty()) { // typed again meanwhile: the stored one is superseded
            rec.StoredPasswordIndex = -1;
            continue;
        }
        const SecretResult secret = secrets.read(passwordKey(path, rec.StoredPasswordIndex));
        if (secret.failed())
            continue;
        if (secret.found())
            rec.Password = secret.value;
        rec.StoredPasswordIndex = -1;
    }

    TTarifHeader header;
    header.HeaderName = user.left(HeaderNameMax);
    header.LastIndex = static_cast<std::int32_t>(tarife.size()) - 1;
    header.Version = TarifFileVersion;
    QByteArray bytes;
    bytes.reserve(kHeadSize + tarife.size() * TarifRecSize);
    const TarifHeaderBytes hb = encodeTarifHeader(header);
    const TotalsBytes tb = encodeTotals(totals);
    bytes.append(reinterpret_cast<const char*>(hb.data()), TarifHeaderSize);
    bytes.append(reinterpret_cast<const char*>(tb.data()), TotalsSize);
    for (const TTarifRec& rec : tarife) {
        TTarifRec onDisk = rec;
        onDisk.Password.clear();
        const TarifRecBytes rb = encodeTarifRec(onDisk);
        bytes.append(reinterpret_cast<const char*>(rb.data()), TarifRecSize);
    }

    if (exists && damaged) {
        report.file = backUp(path);
        if (!report.file)
            return report;
    }
    report.file = common::replaceFileAtomically(path, bytes);
    if (!report.file)
        return report;

    // Keys still owned by passwords that remain unknown are left alone.
    QSet<int> pending;
    for (const TTarifRec& rec : tarife) {
        if (rec.StoredPasswordIndex >= 0)
            pending.insert(rec.StoredPasswordIndex);
    }
    const auto fail = [&](const QString& message) {
        if (report.secretError.isEmpty())
            report.secretError = message;
    };
    for (int i = 0; i < tarife.size() && report.secretError.isEmpty(); ++i) {
        TTarifRec& rec = tarife[i];
        if (!rec.Password.isEmpty())
            fail(secrets.write(passwordKey(path, i), rec.Password));
        else if (!pending.contains(i))
            fail(secrets.remove(passwordKey(path, i)));
    }
    for (qint64 i = tarife.size(); i < oldCount && report.secretError.isEmpty(); ++i) {
        if (!pending.contains(static_cast<int>(i)))
            fail(secrets.remove(passwordKey(path, static_cast<int>(i))));
    }
    return report;
}

} // namespace orvelta
