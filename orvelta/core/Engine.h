#pragma once
// The main window's state and its once-a-second tick: detecting connections,
// counting time, traffic and money per connection and per tariff, and the
// connection log. The window owns one TEngine, calls Timer1Timer from its
// 10 ms timer and shows what the engine reports (Label5, the five top-row
// texts, the overview, the running connection's line, the reloaded log).
//
// Clock, dial-up component and online state are passed in; nothing here
// touches widgets.

#include "BillingDays.h"
#include "Clock.h"
#include "ConnectionRecord.h"
#include "Formats.h"
#include "IoStatus.h"
#include "TariffRecord.h"

#include "DialUp.h"
#include "OnlineState.h"

#include <QList>
#include <QObject>
#include <QString>

#include <cstdint>

namespace orvelta {

class TEngine : public QObject {
    Q_OBJECT
public:
    TEngine(TClock& clock, TDialUp& dialUp, TOnlineState& online, QString programDir, QObject* parent = nullptr);

    // --- The main window's state -------------------------------------------
    QString ProgramDir; // the data files' folder (the program entry chooses it with DataDirectory)
    QString CurrentUser;
    QList<TTarifRec> Tarife;
    orvelta::Totals Totals;
    std::int32_t ActiveTarif = -1;   // index into Tarife, -1 for none
    QString ConnEntryName;           // entry of the connection last reported
    TConnectionRec RunningConn;      // empty Account: no connection open
    std::int32_t LogLineIndex = 0;   // line of the connection list for RunningConn
    std::uint32_t LastBytesRecv = 0; // counters at the previous tick, 0 = not yet seen
    std::uint32_t LastBytesXmit = 0;
    TDateTime LastTickTime = 0;  // wall-clock time of day of the last processed tick
    bool FirstStart = false;     // the first-start dialog is due (the window's business)
    std::int32_t ChargeMark = 0; // RunningConn.Seconds at which the next minute is charged
    // The day of the month each tariff's periods start on (memory only until
    // the program points it at the settings store).
    TBillingDays BillingDays;

    // --- What the window shows ---------------------------------------------
    QString Label5 = QStringLiteral("Tarif:");
    TopRowTexts TopRow = emptyTopRowTexts();
    // The newest logged connections, oldest first (the connection list);
    // the running connection follows them at LogLineIndex.
    QList<TConnectionRec> ShownLog;
    // Whether RunningConn is shown as the list's line LogLineIndex.
    bool RunningLineShown = false;
    // RunningConn as the list shows it: taken before the tick counts, so the
    // line runs one tick behind the counting, as the top row does.
    TConnectionRec RunningLine;
    QChar DecimalSeparator = QLatin1Char(',');

    // --- Operations ----------------------------------------------------------
    // The online state as text: "Modem", "LAN", "Proxy", "Modem besetzt";
    // "keine Verbindung" means offline.
    QString GetConnectionState();
    // Index of the tariff the current connection belongs to at the current
    // hour (of the tariffs whose EntryName equals the reported entry name,
    // the one TarifForEntry picks), or -1; sets Label5. At a window boundary
    // during a call the answer changes, and the call goes on on the new
    // tariff: one log entry, no second dial-in fee, the begun minute not
    // charged again; its time, traffic and money count to the new tariff
    // from then on.
    std::int32_t FindActiveTarif();
    // Handler of the dial-up component's OnActiveConnection.
    void DialUp1ActiveConnection(const TActiveConnection& connection);
    // The price per minute of tariff index (0 for an index out of range).
    double PricePerMinute(int index) const;

    // The tick. Does its work once at least a second has passed on the
    // monotonic clock since the last time it did, and returns whether it did.
    // It counts every whole second that passed (a tick that came late counts
    // the seconds it missed), so setting the wall clock, back or forth, loses
    // and adds no online second; dates and hours come from the wall clock.
    // A tick that starts while another runs (a backend
    // that turns the event loop inside HangUp) does nothing. A connection that ends is
    // closed even when its log write fails: the record waits in memory and is
    // appended, in order, at every later tick until it is written
    // (ErrorRaised once per cause).
    bool Timer1Timer();
    // Milliseconds until the next tick is due (0 to 1000): a second after the
    // last processed one on the monotonic clock, or, before the first, the
    // next wall-clock second. The window's timer wakes then.
    int MsToNextTick() const;

    // The period step and the counting step of one processed tick, for the
    // tariff at index, as Timer1Timer runs them. They count the seconds that
    // passed since the tick before (one at a connection's first tick, and
    // outside a tick).
    //
    // The period runs from StartDate to the day before PeriodEnd on the
    // tariff's billing day. From PeriodEnd on, the first counted second starts
    // the period that holds today (a missed month change is caught up once).
    // A StartDate later than today was begun by a wrong clock that has been
    // corrected since: StartDate goes back to the period that holds today and
    // what was counted stays. Likewise a date earlier than DayDate starts no
    // new day: the day's seconds stay and belong to today; only a date later
    // than DayDate starts a new day.
    void PeriodStep(int index, bool openedThisTick);
    void CountingStep();

    // Rebuilds ShownLog from the log file and sets LogLineIndex.
    common::IoStatus ReloadLog();
    // Ends the running connection now, as an offline tick ends it (its
    // traffic goes into its tariff's period), and appends it and every record
    // still waiting to the log. For closing.
    // A record that could not be written waits in memory and is appended at
    // the next tick or call (the error is returned); nothing is logged twice.
    common::IoStatus CloseConnection();
    // Takes the running connection's traffic counted so far into its
    // tariff's period (PeriodTraffic; ConnTraffic 0); the connection counts on
    // from here, on the tariff active at the next tick. For changes of Tarife
    // that move, remove or replace tariffs while a connection runs (a change
    // of user).
    void FoldConnTraffic();

    // The traffic the overview line of tariff index adds to its period's:
    // the running connection's for the active tariff, 0 for the others.
    std::int32_t OverviewConnTraffic(int index) const;

signals:
    // The tariff values changed: rebuild the overview (every processed tick).
    void OverviewChanged();
    void Label5Changed(const QString& text);
    void TopRowChanged();
    // RunningConn changed; show it at LogLineIndex.
    void RunningLineChanged();
    // ShownLog was rebuilt from the file.
    void LogReloaded();
    // A file error the window shows in its standard error box.
    void ErrorRaised(const QString& message);

private:
    // The steps of Timer1Timer, in the order it runs them.
    bool CountConnectionBytes();
    void TakeConnTraffic();
    void ShowTopRow(bool statisticsRead);
    void EndConnection(TDateTime end);
    bool FollowConnection(TDateTime now);
    void WriteUnloggedInTick();
    // Appends the waiting records in order, up to the first that fails.
    common::IoStatus WriteUnlogged();
    // RunningConn and what belongs to it as no connection is open.
    void ResetRunningConn();

    void SetLabel5(const QString& text);
    void SetTopRow(const TopRowTexts& texts);

    TClock& m_clock;
    TDialUp& m_dialUp;
    TOnlineState& m_online;
    QDateTime m_now; // the time of the tick being processed
    bool m_inTick = false;
    bool m_connectionReported = false; // GetConnections reported a connection
    int m_daysLeft = 0;                // of the period step being run
    bool m_ticked = false;             // a tick was processed before
    qint64 m_tickMonotonicMs = 0;      // monotonic time of the last processed tick's whole seconds
    int m_secondsPassed = 1;           // seconds the tick being processed counts

    // The running connection's traffic on its tariff: the tariff whose
    // ConnTraffic holds it (-1 none), the statistics' count (received plus
    // sent) when that tariff took it over, and the count at the last read.
    int m_connTrafficTarif = -1;
    std::uint32_t m_connTrafficBase = 0;
    std::uint32_t m_lastCount = 0;

    QList<TConnectionRec> m_unlogged;
    QString m_unloggedError; // reported once per cause
};

} // namespace orvelta
