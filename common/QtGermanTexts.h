#pragma once
// Qt's own texts in German: the standard dialogs (file dialog, message box
// buttons) and the standard context menus of text fields. Both programs have
// a German interface whatever the system's language, so Qt's parts follow it.
// QtCore only: the translator changes what the widgets ask for later.

namespace common {

// Installs Qt's German translation (qtbase_de.qm from Qt's translations
// folder, Debian's qt6-translations-l10n) into the running application, once;
// later calls do nothing. False when there is no application or the
// translation is not installed: Qt's texts then stay English.
bool InstallQtGermanTexts();

} // namespace common
