#pragma once
// What the settings dialog (TEinstellungen) decides about users, without
// widgets: which user list entry is the current user, whether a pick in the
// list is a change of user, and what a change of user does with a call that
// is running.

#include "Engine.h"
#include "IoStatus.h"

#include <QString>
#include <QStringList>

namespace orvelta {

// The position of currentUser among the user entries, compared without regard
// to case as the user list compares section names; -1 when it is not there.
int IndexOfUser(const QStringList& users, const QString& currentUser);

// A pick in the user list changes the user only when an item is selected and
// its text is not the current user's entry.
bool IsUserChange(int selectedIndex, const QString& picked, const QString& currentUser);

// Before the old user's file is saved, the running call's time, money and
// traffic so far stay with the old user's tariff: the call is logged and its
// traffic folded into that tariff's period, as closing the program does. The
// next tick opens the call again for the new user's tariff that matches it.
// A call that could not be logged stays open and the error is returned: the
// change of user must then stop before anything else changes.
IoStatus EndCallForUserChange(TEngine& engine);

} // namespace orvelta
