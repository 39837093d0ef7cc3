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

void PrepareCallForUserChange(TEngine& engine) {
    // Tarife is about to be replaced: no index into it may outlive the change.
    engine.FoldConnTraffic();
}

} // namespace orvelta
