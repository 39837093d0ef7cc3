/*
 * Answers the backend questions of TDialUp by passing them on to the parts. Lists are gathered in
 * the order of the parts, and a counter call finds its part through the index put in front of the
 * link's handle. Dialling keeps the part that accepted the entry in m_dialledPart; hanging up and
 * dial errors go by that pointer.
 */
#include "CombinedDialUp.h"

#include <utility>

namespace orvelta {

namespace {

// A combined link's Handle is "<part index>|<the part's own handle>".
constexpr QChar kSeparator = QLatin1Char('|');

} // namespace

TCombinedDialUp::TCombinedDialUp(std::vector<std::unique_ptr<TDialUp>> parts, QObject* parent)
    : TDialUp(parent), m_parts(std::move(parts)) {
    for (const auto& part : m_parts) {
        TDialUp* p = part.get();
        connect(p, &TDialUp::OnDialError, this, [this, p](const QString& entry) {
            if (p != m_dialledPart)
                return;
            // Cleared before DialFailed, whose signal may lead a listener to dial again at once:
            // clearing afterwards would forget the part of that new attempt.
            m_dialledPart = nullptr;
            DialFailed(entry);
        });
        connect(p, &TDialUp::OnPhonebookChanged, this, &TDialUp::OnPhonebookChanged);
    }
}

QString TCombinedDialUp::BackendName() const {
    QStringList names;
    for (const auto& part : m_parts)
        names << part->BackendName();
    return names.join(QLatin1Char('+'));
}

QString TCombinedDialUp::StatusText() const {
    QStringList lines;
    for (const auto& part : m_parts) {
        if (const QString line = part->StatusText(); !line.isEmpty())
            lines << line;
    }
    return lines.join(QLatin1Char('\n'));
}

QStringList TCombinedDialUp::ListEntries() {
    QStringList entries;
    for (const auto& part : m_parts) {
        for (const QString& entry : part->ListEntries()) {
            if (!entries.contains(entry))
                entries << entry;
        }
    }
    return entries;
}

QList<TActiveConnection> TCombinedDialUp::ListActiveConnections() {
    QList<TActiveConnection> result;
    for (std::size_t i = 0; i < m_parts.size(); ++i) {
        for (TActiveConnection c : m_parts[i]->ListActiveConnections()) {
            // Link "x" of the second part becomes "1|x". Equal handles of two parts stay distinct,
            // and the index stays valid because m_parts keeps its order after construction.
            c.Handle = QString::number(i) + kSeparator + c.Handle;
            result << c;
        }
    }
    return result;
}

bool TCombinedDialUp::DialEntry(const QString& entry, const TCredentials& credentials) {
    for (const auto& part : m_parts) {
        if (!part->ListEntries().contains(entry))
            continue;
        // The first part that lists the entry decides: when it refuses, later parts with the same
        // name are not tried.
        if (!part->DialEntry(entry, credentials))
            return false;
        m_dialledPart = part.get();
        return true;
    }
    return false;
}

void TCombinedDialUp::HangUpEntry(const QString& entry) {
    TDialUp* part = std::exchange(m_dialledPart, nullptr);
    if (part != nullptr)
        part->HangUpEntry(entry);
}

TDialUp* TCombinedDialUp::PartOf(const TActiveConnection& connection, TActiveConnection& own) const {
    // Only the first separator counts, so a part's own handle may contain more: "1|a|b" gives part
    // 1 and "a|b".
    const qsizetype sep = connection.Handle.indexOf(kSeparator);
    bool ok = false;
    const qulonglong index = connection.Handle.left(sep).toULongLong(&ok);
    // Without a separator left(-1) returns the whole text, so a bare "0" would pass as an index if
    // sep were not tested.
    if (sep < 0 || !ok || index >= m_parts.size())
        return nullptr;
    own = connection;
    own.Handle = connection.Handle.mid(sep + 1);
    return m_parts[index].get();
}

bool TCombinedDialUp::ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) {
    TActiveConnection own;
    TDialUp* part = PartOf(connection, own);
    return part != nullptr && part->ReadCounters(own, rx, tx);
}

void TCombinedDialUp::PrepareCounters(const TActiveConnection& connection) {
    TActiveConnection own;
    if (TDialUp* part = PartOf(connection, own))
        part->PrepareCounters(own);
}

} // namespace orvelta
