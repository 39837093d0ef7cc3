#pragma once
// The mail exchange of an error report ("POP before SMTP"), in this order:
//
//   POP3  connect, greeting, [STLS], USER, PASS      the login authorises the sending
//   SMTP  connect, greeting, EHLO (HELO when EHLO is refused), [STARTTLS, EHLO],
//         [AUTH], MAIL FROM, RCPT TO, DATA, the message, QUIT
//   POP3  QUIT                                       no mailbox is read
//
// It blocks; TReportSender runs it on a worker thread. Brackets mark the steps
// that the optional settings switch on. Once the server has accepted the
// message, a failing QUIT no longer makes the report a failure: sending it again
// would deliver it twice.

#include "ReportSettings.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>

namespace orvelta::mail {

struct TExchangeResult {
    bool Ok = false;
    // What went wrong, in English, for the log (never a password).
    QString Detail;
};

// progress is called with 10, 20, ... 100 while the message is handed over.
TExchangeResult RunReportExchange(const TReportSettings& settings, const QByteArray& message,
                                  const std::function<void(int percent)>& progress, const std::atomic<bool>& abort);

} // namespace orvelta::mail
