// TDialUp: the dial-up component the program watches and dials with.
//
// The public operations are the ones the window and the accounting tick rely
// on; everything they promise (synchronous events, byte counts since the last
// StartStatistics, dialling and hanging up that never wait, hanging up only
// what this component dialled) is kept here,
// so a backend only answers a few plain questions about the system.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>

#include <cstdint>

namespace orvelta {

// One active dial-up connection as a backend sees it.
struct TActiveConnection {
    QString EntryName;     // phonebook entry (pppd peer, NetworkManager profile id)
    QString DeviceName;    // network interface, e.g. "ppp0"
    QString DeviceType;    // "modem", "pppoe", "gsm", ...
    QString StatusText;    // English, e.g. "Connected"
    QString Handle;        // the backend's identity of the link (pid file, D-Bus path)
    QString CounterSource; // where the backend reads the link's byte counters
};

class TDialUp : public QObject {
    Q_OBJECT
public:
    explicit TDialUp(QObject* parent = nullptr);
    ~TDialUp() override;

    // The entry the next Dial, SetEntryUserName and SetEntryPassword act on.
    QString Entry() const { return m_entry; }
    void SetEntry(const QString& entry) { m_entry = entry; }

    // Fires OnEntryGet once per phonebook entry, then OnEntryNotice when
    // StatusText is set, before it returns. Never waits for a service: a
    // backend answers from what it knows.
    void GetEntries();
    // Fires OnActiveConnection once per active connection before it returns;
    // nothing when there is none.
    void GetConnections();

    // Saved dial parameters of Entry, used by the next Dial of that entry.
    void SetEntryUserName(const QString& userName);
    void SetEntryPassword(const QString& password);

    // Dialling and hanging up never wait: they start the work and return,
    // and the result shows at a later tick through GetConnections and the
    // statistics. So the window stays responsive and no tick runs inside
    // another.
    //
    // Hangs up (or stops) the connection dialled before, if any, then starts
    // dialling Entry with its saved parameters. True when an attempt was
    // started; an attempt that fails later fires OnDialError, nothing else.
    //
    // Entry may be a name as a tariff keeps it (kStoredEntryNameMax
    // characters in Windows-1252): it dials the phonebook entry of that name,
    // else the one entry whose stored form equals it.
    bool Dial();
    static constexpr int kStoredEntryNameMax = 20;
    // Hangs up the connection this component dialled, or stops its dial
    // that is still under way. Connections made by anyone else are left
    // alone.
    void HangUp();
    // The entry of the connection this component dialled or is dialling,
    // empty for none.
    QString DialledEntry() const { return m_dialled; }

    // Takes the current counters of the active link as the new zero point;
    // BytesRecv and BytesXmit start again from 0.
    void StartStatistics();
    // Updates BytesRecv and BytesXmit, the bytes counted since StartStatistics;
    // false when no counters could be read (they then keep their last values).
    // A read that fails while the link is still listed keeps its zero point.
    // When the link has gone (a redial), the next link seen goes on from the
    // counts reached: they never fall back, and no byte is counted twice.
    bool ReadStatistics();
    std::uint32_t BytesRecv() const { return m_bytesRecv; }
    std::uint32_t BytesXmit() const { return m_bytesXmit; }

    // A short name of the backend for logs and the error report.
    virtual QString BackendName() const = 0;
    // One German line for the phonebook lists and the tray when the service
    // behind the phonebook cannot be asked (e.g. "NetworkManager ist nicht
    // erreichbar"); empty while all is well.
    virtual QString StatusText() const { return {}; }

signals:
    void OnEntryGet(const QString& entryName);
    // GetEntries fires this after the entries while StatusText is not empty.
    void OnEntryNotice(const QString& notice);
    // The phonebook or StatusText changed since they were last asked for:
    // lists filled before may be filled again.
    void OnPhonebookChanged();
    void OnActiveConnection(const orvelta::TActiveConnection& connection);
    // A dial this component started did not connect.
    void OnDialError(const QString& entryName);

protected:
    // Forwards the backend operations of the machine's several backends.
    friend class TCombinedDialUp;

    struct TCredentials {
        QString UserName;
        QString Password;
        bool HasUserName = false;
        bool HasPassword = false;
    };

    virtual QStringList ListEntries() = 0;
    virtual QList<TActiveConnection> ListActiveConnections() = 0;
    // Starts dialling one entry and returns at once; false when nothing
    // could be started. An attempt that fails later is reported with
    // DialFailed, unless HangUpEntry stopped it first.
    virtual bool DialEntry(const QString& entry, const TCredentials& credentials) = 0;
    // Starts hanging up the link of an entry this component dialled, or
    // stops the attempt still under way, and returns at once.
    virtual void HangUpEntry(const QString& entry) = 0;
    // For backends: the attempt DialEntry started for entry did not connect.
    void DialFailed(const QString& entry);
    // Raw, monotonically growing counters of the link (their width does not
    // matter: differences are taken modulo 2^32).
    virtual bool ReadCounters(const TActiveConnection& connection, std::uint64_t& rx, std::uint64_t& tx) = 0;
    // Called before the first counter read of a link, e.g. to switch on a
    // statistics refresh.
    virtual void PrepareCounters(const TActiveConnection& connection);

private:
    bool BindStatistics();
    bool IsListed(const TActiveConnection& link);
    QString PhonebookEntry(const QString& name);

    QString m_entry;
    QString m_dialled;
    QHash<QString, TCredentials> m_credentials;

    bool m_statsBound = false;
    TActiveConnection m_statsLink;
    std::uint64_t m_baseRx = 0;
    std::uint64_t m_baseTx = 0;
    std::uint32_t m_bytesRecv = 0;
    std::uint32_t m_bytesXmit = 0;
    // The counts of the links gone since StartStatistics.
    std::uint32_t m_carriedRecv = 0;
    std::uint32_t m_carriedXmit = 0;
};

} // namespace orvelta

Q_DECLARE_METATYPE(orvelta::TActiveConnection)
