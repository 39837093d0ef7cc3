#pragma once
// Outcome of a file operation. A failure carries the message the user sees in
// the standard error box; the texts are those of the German Delphi runtime that
// users of the program know ("Dateizugriff verweigert", "E/A-Fehler %d", ...).

#include <QString>

namespace common {

class IoStatus {
public:
    IoStatus() = default; // success

    static IoStatus failure(QString message, int code = 0) {
        IoStatus s;
        s.ok_ = false;
        s.code_ = code;
        s.message_ = std::move(message);
        return s;
    }

    // The runtime's text for an errno value (ENOSPC -> "Disk voll", ...).
    static IoStatus fromErrno(int err);

    bool ok() const { return ok_; }
    explicit operator bool() const { return ok_; }
    int code() const { return code_; }
    const QString& message() const { return message_; }

private:
    bool ok_ = true;
    int code_ = 0;
    QString message_;
};

// The Delphi runtime's error text for an errno value.
QString ioErrorText(int err);

} // namespace common
