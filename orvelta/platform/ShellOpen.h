// Asking the desktop to open a file or an address with the user's chosen
// program (the help pages, mail and web links). Tests record the requests.
#pragma once

#include <QList>
#include <QUrl>

namespace orvelta {

class TShellOpen {
public:
    virtual ~TShellOpen() = default;
    // Whether the desktop accepted the request (not whether the target opened).
    virtual bool Open(const QUrl& url) = 0;
};

// Through QDesktopServices (xdg-open on Linux).
class TDesktopShellOpen : public TShellOpen {
public:
    bool Open(const QUrl& url) override;
};

class TRecordingShellOpen : public TShellOpen {
public:
    bool Open(const QUrl& url) override {
        Opened << url;
        return true;
    }
    QList<QUrl> Opened;
};

} // namespace orvelta
