// One phonebook over several dial-up backends (pppd peers and NetworkManager
// profiles on the same machine): their entries and active connections side
// by side; dialling, hanging up and counting go to the backend an entry or
// link belongs to. An entry name both know is the first backend's.
#pragma once

#include "DialUp.h"

#include <memory>
#include <vector>

namespace orvelta {

class TCombinedDialUp : public TDialUp {
    Q_OBJECT
public:
    explicit TCombinedDialUp(std::vector<std::unique_ptr<TDialUp>> parts, QObject* parent = nullptr);
    QString BackendName() const override;
    // The parts' lines, one per line.
    QString StatusText() const override;

protected:
    QStringList ListEntries() override;
    QList<TActiveConnection> ListActiveConnections() override;
    bool DialEntry(const QString& entry, const TCredentials& credentials) override;
    void HangUpEntry(const QString& entry) override;
    bool ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) override;
    void PrepareCounters(const TActiveConnection& connection) override;

private:
    // The part a combined link belongs to, and the link as that part knows it.
    TDialUp* PartOf(const TActiveConnection& connection, TActiveConnection& own) const;

    std::vector<std::unique_ptr<TDialUp>> m_parts;
    TDialUp* m_dialledPart = nullptr;
};

} // namespace orvelta
