/*
 * Hands the URL to QDesktopServices and returns its answer unchanged.
 */
#include "ShellOpen.h"

#include <QDesktopServices>

namespace orvelta {

bool TDesktopShellOpen::Open(const QUrl& url) {
    return QDesktopServices::openUrl(url);
}

} // namespace orvelta
