/*
 * Loads Qt's German base translation into a translator owned by the application, whose object name
 * marks the job as done.
 */
#include "QtGermanTexts.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>

namespace common {

bool InstallQtGermanTexts() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app)
        return false;
    const QString name = QStringLiteral("QtGermanTexts");
    if (app->findChild<QTranslator*>(name, Qt::FindDirectChildrenOnly))
        return true;
    auto* translator = new QTranslator(app); // lives as long as the application
    translator->setObjectName(name);
    if (!translator->load(QLocale(QLocale::German), QStringLiteral("qtbase"), QStringLiteral("_"),
                          QLibraryInfo::path(QLibraryInfo::TranslationsPath)) ||
        !QCoreApplication::installTranslator(translator)) {
        // Deleting it also removes the named child, so a later call tries again instead of
        // reporting success.
        delete translator;
        return false;
    }
    return true;
}

} // namespace common
