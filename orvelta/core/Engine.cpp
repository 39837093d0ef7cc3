#include "Engine.h"

#include "ConnectionLog.h"
#include "TariffPeriod.h"

#include <utility>

namespace orvelta {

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
    std::int32_t result = -1;
    QString label;
    m_connectionReported = false;
    // Refreshes ConnEntryName; with no active connection it keeps the last one.
    m_dialUp.GetConnections();
    // An empty entry name is no connection of any tariff, not even of one
    // whose EntryName was left empty.
    if (!ConnEntryName.isEmpty()) {
        for (int i = 0; i < Tarife.size(); ++i) {
            if (Tarife[i].EntryName == ConnEntryName) {
                result = i; // no break: the last matching tariff wins
                label = Tarife[i].Name + QLatin1Char(':');
            }
        }
    }
    if (result == -1)
        label = ConnEntryName + QLatin1Char(':');
    SetLabel5(label);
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
    const QDateTime now = m_clock.Now();
    // Only the seconds of the two times of day are compared (a tick delayed
    // by whole minutes is skipped; several seconds of delay give one tick).
    if (now.time().second() == timeOf(LastTickTime).second())
        return false;

    TTickGuard guard(m_inTick);
    const QString labelBefore = Label5;
    const TopRowTexts topRowBefore = TopRow;
    m_now = now;
    LastTickTime = now.time().msecsSinceStartOfDay() / 86400000.0;
    const TDateTime nowValue = toTDateTime(now);
    // Signals go out once the tick's state is complete.
    auto emitChanges = [&](bool runningLine) {
        if (Label5 != labelBefore)
            emit Label5Changed(Label5);
        if (!SameTopRow(TopRow, topRowBefore))
            emit TopRowChanged();
        if (runningLine)
            emit RunningLineChanged();
    };

    emit OverviewChanged();
    ActiveTarif = FindActiveTarif();

    // Online for counting means: the system is online and the dial-up
    // component reports a connection. Online through LAN alone does not go
    // on charging the tariff of the last dial-up connection.
    const bool online = GetConnectionState() != kOffline && m_connectionReported;

    bool statsOk = false;
    if (online && m_dialUp.ReadStatistics()) {
        statsOk = true;
        const std::uint32_t recv = m_dialUp.BytesRecv();
        const std::uint32_t xmit = m_dialUp.BytesXmit();
        // A counter still at 0 takes the current value as its baseline; the
        // bytes of that tick are not added.
        if (LastBytesRecv == 0)
            LastBytesRecv = recv;
        if (LastBytesXmit == 0)
            LastBytesXmit = xmit;
        if (recv != LastBytesRecv)
            RunningConn.BytesReceived = AddWrapping(RunningConn.BytesReceived, recv - LastBytesRecv);
        if (xmit != LastBytesXmit)
            RunningConn.BytesSent = AddWrapping(RunningConn.BytesSent, xmit - LastBytesXmit);
        LastBytesRecv = recv;
        LastBytesXmit = xmit;
    }
    if (!statsOk)
        SetTopRow(emptyTopRowTexts());

    if (ActiveTarif == -1) {
        SetTopRow(emptyTopRowTexts());
    } else if (online) {
        if (statsOk) {
            TTarifRec& t = Tarife[ActiveTarif];
            t.ConnTraffic = static_cast<std::int32_t>(m_dialUp.BytesRecv() + m_dialUp.BytesXmit());
            SetTopRow(topRowTexts(t, DecimalSeparator));
        } else {
            SetTopRow(emptyTopRowTexts());
        }
    }

    bool opened = false;
    if (!online) {
        if (!RunningConn.Account.isEmpty()) {
            ChargeMark = 0;
            RunningConn.EndTime = nowValue;
            const common::IoStatus appended = AppendLog(ProgramDir, RunningConn);
            if (!appended) {
                // The record stays open; the next offline tick logs it again.
                emit ErrorRaised(appended.message());
                emitChanges(false);
                return true;
            }
            FoldConnTraffic();
            RunningConn.Account.clear();
            RunningConn.Seconds = 0;
            RunningConn.Cost = 0;
            LastBytesRecv = 0;
            LastBytesXmit = 0;
            RunningConn.BytesReceived = 0;
            RunningConn.BytesSent = 0;
            RunningLineShown = false;
            // The record is in the file: a failure to show the list again
            // must not log it a second time.
            const common::IoStatus reloaded = ReloadLog();
            if (!reloaded)
                emit ErrorRaised(reloaded.message());
        }
        ActiveTarif = -1;
        SetLabel5(QStringLiteral("Offline"));
    } else {
        if (RunningConn.Account.isEmpty()) {
            m_dialUp.GetConnections();
            RunningConn.Cost = 0;
            RunningConn.Seconds = 0;
            ChargeMark = 0;
            RunningConn.Account = ConnEntryName.left(AccountMax);
            RunningConn.StartTime = nowValue;
            opened = true;
            LastBytesRecv = 0;
            LastBytesXmit = 0;
            RunningConn.BytesReceived = 0;
            RunningConn.BytesSent = 0;
            m_dialUp.StartStatistics();
        }
        RunningConn.EndTime = nowValue;
        RunningLineShown = true;
        if (ActiveTarif == -1)
            ActiveTarif = FindActiveTarif();
    }

    Totals.DayQuotaSum = 0;
    Totals.DayAccountSum = 0;
    if (ActiveTarif >= 0)
        PeriodStep(ActiveTarif, opened);
    if (online)
        CountingStep();

    emitChanges(online);
    return true;
}

void TEngine::PeriodStep(int index, bool openedThisTick) {
    if (index < 0 || index >= Tarife.size())
        return;
    const QDateTime now = m_inTick ? m_now : m_clock.Now();
    const QDate today = now.date();
    {
        TTarifRec& t = Tarife[index];
        const QDate start = dateOf(t.StartDate);
        const QDate end = PeriodEnd(start);
        // Month change. Caught up when the day itself passed without a counted
        // second: the new period is the one today lies in.
        if (end.isValid() && today >= end) {
            t.StartDate = toTDateTime(CurrentPeriodStart(start, today));
            t.OnlineTime = 0;
            t.PeriodCost = 0;
            t.PeriodTraffic = 0;
        }
        m_daysLeft = DaysLeft(end, today);
    }

    if (OutsideTimeWindow(Tarife[index], now.time().hour())) {
        m_dialUp.HangUp();
        // Hanging up waits with the event loop running; the tariff list may
        // have been changed meanwhile.
        if (index >= Tarife.size())
            return;
    }

    TTarifRec& t = Tarife[index];
    t.TimeAccount = TimeAccountOf(t, m_daysLeft);
    // Day change. The running connection's traffic stays in ConnTraffic: it
    // goes into the period once, when the connection ends.
    if (dateOf(t.DayDate) != today) {
        t.DayDate = toTDateTime(today);
        t.SecondsToday = 0;
    }
    t.DayQuota = DayQuotaOf(t, m_daysLeft);
    if (t.CountsToTotal) {
        Totals.DayAccountSum += t.TimeAccount - t.SecondsToday / 60.0;
        Totals.DayQuotaSum += t.DayQuota;
    }
    t.OnlineTime += 1;
    t.SecondsToday += 1;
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
        Totals.TotalOnlineSeconds += 1;
    }
    // Every minute begun is paid in advance: at counted seconds 0, 59, 118, ...
    if (RunningConn.Seconds == ChargeMark) {
        ChargeMark += 59;
        if (known) {
            TTarifRec& t = Tarife[ActiveTarif];
            t.PeriodCost += t.PricePerMinute;
            if (t.EntryName == RunningConn.Account)
                RunningConn.Cost += t.PricePerMinute;
        }
    }
    RunningConn.Seconds += 1;
}

void TEngine::FoldConnTraffic() {
    if (ActiveTarif < 0 || ActiveTarif >= Tarife.size())
        return;
    TTarifRec& t = Tarife[ActiveTarif];
    t.PeriodTraffic = AddWrapping(t.PeriodTraffic, static_cast<std::uint32_t>(t.ConnTraffic));
    t.ConnTraffic = 0;
}

common::IoStatus TEngine::ReloadLog() {
    const common::IoStatus status = ::orvelta::ReloadLog(ProgramDir, ShownLog);
    LogLineIndex = static_cast<std::int32_t>(ShownLog.size());
    emit LogReloaded();
    return status;
}

common::IoStatus TEngine::CloseConnection() {
    if (RunningConn.Account.isEmpty())
        return {};
    RunningConn.EndTime = toTDateTime(m_clock.Now());
    const common::IoStatus appended = AppendLog(ProgramDir, RunningConn);
    if (!appended)
        return appended;
    // What the connection carried until now belongs to its tariff's period,
    // as when a connection ends while the program runs.
    FoldConnTraffic();
    RunningConn.Account.clear();
    RunningConn.Seconds = 0;
    RunningLineShown = false;
    return {};
}

} // namespace orvelta
