#include "UserChange.h"

namespace orvelta {

int IndexOfUser(const QStringList& users, const QString& currentUser) {
    for (int i = 0; i < users.size(); ++i) {
        if (users[i].compare(currentUser, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

bool IsUserChange(int selectedIndex, const QString& picked, const QString& currentUser) {
    return selectedIndex >= 0 && picked != currentUser;
}

IoStatus EndCallForUserChange(TEngine& engine) {
    const IoStatus closed = engine.CloseConnection();
    if (!closed && !engine.RunningConn.Account.isEmpty())
        return closed;
    if (closed) {
        // The logged call shows in the connection list at once; a list that
        // cannot be read again is the next tick's to report.
        engine.ReloadLog();
    }
    // The call is over for this user: nothing of it stays active.
    engine.ActiveTarif = -1;
    return closed;
}

} // namespace orvelta
