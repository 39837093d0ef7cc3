#include "Engine.h"

#include "ConnectionLog.h"
#include "TariffChoice.h"
#include "TariffPeriod.h"

#include <algorithm>
#include <utility>

namespace orvelta {

static_assert(TDialUp::kStoredEntryNameMax == EntryNameMax, "the dial-up component stores names as tariffs do");

namespace {

const QString kOffline = QStringLiteral("keine Verbindung");

// The 32-bit traffic fields wrap modulo 2^32 (unsigned arithmetic, then the
// two's-complement value, which C++20 defines).
std::int32_t AddWrapping(std::int32_t a, std::uint32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + b);
}

bool SameTopRow(const TopRowTexts& a, const TopRowTexts& b) {
    return a.Edit1 == b.Edit1 && a.Edit2 == b.Edit2 && a.Edit3 == b.Edit3 && a.Edit4 == b.Edit4 && a.Edit5 == b.Edit5;
}

// Clears the flag when the tick ends, however it ends.
struct TTickGuard {
    bool& Flag;
    explicit TTickGuard(bool& flag) : Flag(flag) { Flag = true; }
    ~TTickGuard() { Flag = false; }
};

} // namespace

TEngine::TEngine(TClock& clock, TDialUp& dialUp, TOnlineState& online, QString programDir, QObject* parent)
    : QObject(parent), ProgramDir(std::move(programDir)), m_clock(clock), m_dialUp(dialUp), m_online(online) {
    connect(&m_dialUp, &TDialUp::OnActiveConnection, this, &TEngine::DialUp1ActiveConnection, Qt::DirectConnection);
}

QString TEngine::GetConnectionState() {
    QString result = kOffline;
    std::uint32_t flags = 0;
    if (!m_online.GetConnectedState(flags))
        return result;
    // Each later flag overrides the earlier ones.
    if (flags & ConnectedFlags::Modem)
        result = QStringLiteral("Modem");
    if (flags & ConnectedFlags::Lan)
        result = QStringLiteral("LAN");
    if (flags & ConnectedFlags::Proxy)
        result = QStringLiteral("Proxy");
    if (flags & ConnectedFlags::ModemBusy)
        result = QStringLiteral("Modem besetzt");
    return result;
}

void TEngine::DialUp1ActiveConnection(const TActiveConnection& connection) {
    ConnEntryName = connection.EntryName;
    m_connectionReported = true;
}

std::int32_t TEngine::FindActiveTarif() {
    m_connectionReported = false;
    // Refreshes ConnEntryName; with no active connection it keeps the last one.
    m_dialUp.GetConnections();
    // An empty entry name is no connection of any tariff, not even of one
    // whose EntryName was left empty. Names are compared as the tariff file
    // keeps them, so a match holds after a save and reload too. Of the
    // tariffs that share the entry, the one for the current hour counts.
    const QDateTime now = m_inTick ? m_now : m_clock.Now();
    const std::int32_t result = TarifForEntry(Tarife, StoredEntryName(ConnEntryName), now.time().hour());
    SetLabel5((result == -1 ? ConnEntryName : Tarife[result].Name) + QLatin1Char(':'));
    return result;
}

double TEngine::PricePerMinute(int index) const {
    return index >= 0 && index < Tarife.size() ? Tarife[index].PricePerMinute : 0.0;
}

std::int32_t TEngine::OverviewConnTraffic(int index) const {
    return index == ActiveTarif && index >= 0 && index < Tarife.size() ? Tarife[index].ConnTraffic : 0;
}

void TEngine::SetLabel5(const QString& text) {
    if (Label5 == text)
        return;
    Label5 = text;
    if (!m_inTick)
        emit Label5Changed(Label5);
}

void TEngine::SetTopRow(const TopRowTexts& texts) {
    if (SameTopRow(TopRow, texts))
        return;
    TopRow = texts;
    if (!m_inTick)
        emit TopRowChanged();
}

bool TEngine::Timer1Timer() {
    if (m_inTick)
        return false;
    // Whole seconds on the monotonic clock since the last processed tick:
    // the wall clock may have been set meanwhile.
    const qint64 monotonicMs = m_clock.MonotonicMs();
    qint64 passed = 1;
    if (m_ticked) {
        passed = (monotonicMs - m_tickMonotonicMs) / 1000;
        if (passed < 1)
            return false;
        // Keeps the phase of the seconds, so a timer that fires a little late
        // each time loses nothing.
        m_tickMonotonicMs += passed * 1000;
    }
    const QDateTime now = m_clock.Now();
    if (!m_ticked) {
        // Before the first processed tick there is no monotonic time to go
        // by: the first is the first call in a wall-clock second other than
        // LastTickTime's, as it always was.
        if (now.time().second() == timeOf(LastTickTime).second())
            return false;
        m_tickMonotonicMs = monotonicMs;
        m_ticked = true;
    }

    TTickGuard guard(m_inTick);
    // Bounded to a day, which keeps the 32-bit second counters of the
    // records far from overflowing after a process that was stopped for long.
    m_secondsPassed = static_cast<int>(std::min<qint64>(passed, 86400));
    const QString labelBefore = Label5;
    const TopRowTexts topRowBefore = TopRow;
    m_now = now;
    LastTickTime = now.time().msecsSinceStartOfDay() / 86400000.0;
    const TDateTime nowValue = toTDateTime(now);

    emit OverviewChanged();
    ActiveTarif = FindActiveTarif();

    // Online for counting means: the system is online and the dial-up
    // component reports a connection. Online through LAN alone does not go
    // on charging the tariff of the last dial-up connection.
    // (Only whether, not how: the proxy flag would cost a query of the
    // system's proxy settings every second.)
    const bool online = m_online.IsOnline() && m_connectionReported;
    const bool statisticsRead = online && CountConnectionBytes();
    ShowTopRow(statisticsRead);

    bool opened = false;
    if (online) {
        opened = FollowConnection(nowValue);
        // The seconds before a connection opened were not online.
        if (opened)
            m_secondsPassed = 1;
    } else {
        if (!RunningConn.Account.isEmpty())
            EndConnection(nowValue);
        ActiveTarif = -1;
        SetLabel5(QStringLiteral("Offline"));
    }
    WriteUnloggedInTick();

    Totals.DayQuotaSum = 0;
    Totals.DayAccountSum = 0;
    if (ActiveTarif >= 0)
        PeriodStep(ActiveTarif, opened);
    if (online)
        CountingStep();
    m_secondsPassed = 1;

    // Signals go out once the tick's state is complete.
    if (Label5 != labelBefore)
        emit Label5Changed(Label5);
    if (!SameTopRow(TopRow, topRowBefore))
        emit TopRowChanged();
    if (online)
        emit RunningLineChanged();
    return true;
}

int TEngine::MsToNextTick() const {
    const qint64 ms = m_ticked ? m_tickMonotonicMs + 1000 - m_clock.MonotonicMs() : 1000 - m_clock.Now().time().msec();
    return static_cast<int>(std::clamp<qint64>(ms, 0, 1000));
}

// Adds the growth of the byte counters since the last tick to the running
// connection; false when the statistics could not be read.
bool TEngine::CountConnectionBytes() {
    if (!m_dialUp.ReadStatistics())
        return false;
    const std::uint32_t recv = m_dialUp.BytesRecv();
    const std::uint32_t xmit = m_dialUp.BytesXmit();
    // A counter still at 0 takes the current value as its baseline; the
    // bytes of that tick are not added.
    if (LastBytesRecv == 0)
        LastBytesRecv = recv;
    if (LastBytesXmit == 0)
        LastBytesXmit = xmit;
    RunningConn.BytesReceived = AddWrapping(RunningConn.BytesReceived, recv - LastBytesRecv);
    RunningConn.BytesSent = AddWrapping(RunningConn.BytesSent, xmit - LastBytesXmit);
    LastBytesRecv = recv;
    LastBytesXmit = xmit;
    TakeConnTraffic();
    return true;
}

// The active tariff's ConnTraffic holds the statistics' counts since it took
// the connection over: since StartStatistics, unless a window boundary or a
// redial between two ticks moved the connection onto another tariff.
void TEngine::TakeConnTraffic() {
    const std::uint32_t count = m_dialUp.BytesRecv() + m_dialUp.BytesXmit();
    if (ActiveTarif != m_connTrafficTarif)
        FoldConnTraffic(); // what ran on the tariff before stays with it
    m_connTrafficTarif = ActiveTarif;
    if (ActiveTarif >= 0)
        Tarife[ActiveTarif].ConnTraffic = static_cast<std::int32_t>(count - m_connTrafficBase);
    m_lastCount = count;
}

void TEngine::ShowTopRow(bool statisticsRead) {
    if (statisticsRead && ActiveTarif >= 0)
        SetTopRow(topRowTexts(Tarife[ActiveTarif], DecimalSeparator));
    else
        SetTopRow(emptyTopRowTexts());
}

// The connection ends: it is put in line for the log, and its traffic goes
// into its tariff's period. A log write that fails leaves the record waiting
// in memory; the connection is over all the same.
void TEngine::EndConnection(TDateTime end) {
    RunningConn.EndTime = end;
    m_unlogged << RunningConn;
    FoldConnTraffic();
    ResetRunningConn();
    // The next connection's counts start from nothing, not from this one's.
    m_dialUp.StartStatistics();
}

// Opens a connection at its first online tick; true when this tick opened it.
bool TEngine::FollowConnection(TDateTime now) {
    bool opened = false;
    if (RunningConn.Account.isEmpty()) {
        m_dialUp.GetConnections();
        // Counts read before the connection opened are no connection's.
        if (m_connTrafficTarif >= 0 && m_connTrafficTarif < Tarife.size())
            Tarife[m_connTrafficTarif].ConnTraffic = 0;
        ResetRunningConn();
        RunningConn.Account = StoredEntryName(ConnEntryName);
        RunningConn.StartTime = now;
        opened = true;
        m_dialUp.StartStatistics();
    }
    RunningConn.EndTime = now;
    RunningLine = RunningConn;
    RunningLineShown = true;
    if (ActiveTarif == -1)
        ActiveTarif = FindActiveTarif();
    return opened;
}

void TEngine::ResetRunningConn() {
    RunningConn = TConnectionRec();
    ChargeMark = 0;
    LastBytesRecv = 0;
    LastBytesXmit = 0;
    RunningLineShown = false;
    m_connTrafficTarif = -1;
    m_connTrafficBase = 0;
    m_lastCount = 0;
}

void TEngine::WriteUnloggedInTick() {
    if (m_unlogged.isEmpty())
        return;
    const common::IoStatus status = WriteUnlogged();
    if (status) {
        m_unloggedError.clear();
    } else if (status.message() != m_unloggedError) {
        m_unloggedError = status.message();
        emit ErrorRaised(status.message());
    }
}

common::IoStatus TEngine::WriteUnlogged() {
    common::IoStatus status;
    bool written = false;
    while (!m_unlogged.isEmpty()) {
        status = AppendLog(ProgramDir, m_unlogged.first());
        if (!status)
            break;
        m_unlogged.removeFirst();
        written = true;
    }
    if (written) {
        // The records are in the file: a failure to show the list again
        // must not log them a second time.
        const common::IoStatus reloaded = ReloadLog();
        if (!reloaded)
            emit ErrorRaised(reloaded.message());
    }
    return status;
}

void TEngine::PeriodStep(int index, bool openedThisTick) {
    if (index < 0 || index >= Tarife.size())
        return;
    const QDateTime now = m_inTick ? m_now : m_clock.Now();
    const QDate today = now.date();
    {
        TTarifRec& t = Tarife[index];
        const QDate start = dateOf(t.StartDate);
        const int billingDay = BillingDays.Of(CurrentUser, t);
        QDate end = PeriodEnd(start, billingDay);
        if (end.isValid() && today.isValid() && (today >= end || start > today)) {
            // The day is kept before StartDate moves to a month's last day,
            // which would no longer tell it.
            BillingDays.Keep(CurrentUser, t, billingDay);
            t.StartDate = toTDateTime(PeriodStartHolding(billingDay, today));
            if (today >= end) {
                // Month change, caught up when the day itself passed without a
                // counted second. Days left are 0 on the change's tick.
                t.OnlineTime = 0;
                t.PeriodCost = 0;
                t.PeriodTraffic = 0;
            } else {
                // A period begun by a wrong clock: what was counted stays.
                end = PeriodEnd(dateOf(t.StartDate), billingDay);
            }
        }
        m_daysLeft = DaysLeft(end, today);
    }

    // The active tariff is the one of its entry whose window holds the hour
    // whenever one does; so a call is hung up only when none of them does.
    if (OutsideTimeWindow(Tarife[index], now.time().hour())) {
        m_dialUp.HangUp();
        // HangUp only starts the hang-up, but a backend may still turn the
        // event loop inside it; the tariff list may have changed meanwhile.
        if (index >= Tarife.size())
            return;
    }

    TTarifRec& t = Tarife[index];
    t.TimeAccount = TimeAccountOf(t, m_daysLeft);
    // Day change. The running connection's traffic stays in ConnTraffic: it
    // goes into the period once, when the connection ends.
    if (today > dateOf(t.DayDate)) {
        t.DayDate = toTDateTime(today);
        t.SecondsToday = 0;
    } else if (today < dateOf(t.DayDate)) {
        t.DayDate = toTDateTime(today);
    }
    t.DayQuota = DayQuotaOf(t, m_daysLeft);
    if (t.CountsToTotal) {
        Totals.DayAccountSum += t.TimeAccount - t.SecondsToday / 60.0;
        Totals.DayQuotaSum += t.DayQuota;
    }
    t.OnlineTime += m_secondsPassed;
    t.SecondsToday += m_secondsPassed;
    if (openedThisTick) {
        t.PeriodCost += t.DialInFee;
        RunningConn.Cost += t.DialInFee;
    }
}

void TEngine::CountingStep() {
    const bool known = ActiveTarif >= 0 && ActiveTarif < Tarife.size();
    if (known) {
        const QDateTime now = m_inTick ? m_now : m_clock.Now();
        Totals.LastOnlineDate = toTDateTime(now.date());
        Totals.TotalOnlineSeconds += m_secondsPassed;
    }
    // Every minute begun is paid in advance: at counted seconds 0, 59, 118, ...
    // (ChargeMark is never below Seconds: it starts equal and moves on by 59
    // at each charge.)
    for (int second = 0; second < m_secondsPassed; ++second, ++RunningConn.Seconds) {
        if (RunningConn.Seconds != ChargeMark)
            continue;
        ChargeMark += 59;
        if (known) {
            TTarifRec& t = Tarife[ActiveTarif];
            t.PeriodCost += t.PricePerMinute;
            if (SameEntryName(t.EntryName, RunningConn.Account))
                RunningConn.Cost += t.PricePerMinute;
        }
    }
}

void TEngine::FoldConnTraffic() {
    if (m_connTrafficTarif >= 0 && m_connTrafficTarif < Tarife.size()) {
        TTarifRec& t = Tarife[m_connTrafficTarif];
        t.PeriodTraffic = AddWrapping(t.PeriodTraffic, static_cast<std::uint32_t>(t.ConnTraffic));
        t.ConnTraffic = 0;
    }
    m_connTrafficTarif = -1;
    m_connTrafficBase = m_lastCount;
}

common::IoStatus TEngine::ReloadLog() {
    const common::IoStatus status = ::orvelta::ReloadLog(ProgramDir, ShownLog);
    LogLineIndex = static_cast<std::int32_t>(ShownLog.size());
    emit LogReloaded();
    return status;
}

common::IoStatus TEngine::CloseConnection() {
    if (!RunningConn.Account.isEmpty())
        EndConnection(toTDateTime(m_clock.Now()));
    return WriteUnlogged();
}

} // namespace orvelta
