#pragma once
// What the settings dialog (TEinstellungen) decides about users, without
// widgets: which user list entry is the current user, whether a pick in the
// list is a change of user, and what a change of user does with a call that
// is running.

#include "Engine.h"

#include <QString>
#include <QStringList>

namespace orvelta {

// The position of currentUser among the user entries, compared without regard
// to case as the user list compares section names; -1 when it is not there.
int IndexOfUser(const QStringList& users, const QString& currentUser);

// A pick in the user list changes the user only when an item is selected and
// its text is not the current user's entry.
bool IsUserChange(int selectedIndex, const QString& picked, const QString& currentUser);

// A change of user leaves a running call alone: it stays one call, logged
// once when it ends, with the one dial-in fee of the tick that opened it.
// Before the old user's file is saved, the call's traffic counted so far goes
// into the old user's tariff (its period traffic); the time and money counted
// so far are there already. Once the new user's tariffs are loaded, the next
// tick counts the call on the new user's tariff that matches it, from that
// tick on and without a fee. When the save then fails, the change stops and
// the old user's tariffs go on counting: nothing was charged twice.
void PrepareCallForUserChange(TEngine& engine);

} // namespace orvelta
