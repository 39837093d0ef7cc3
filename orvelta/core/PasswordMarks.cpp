/*
 * Keeps one stored mark per secret key and updates it from the outcome of secret store operations.
 * Follow compares the wanted state with what Held reports and writes only on a difference.
 */
#include "PasswordMarks.h"

namespace orvelta {
namespace {

const QString kMarksKey = QStringLiteral("Software\\Orvelta\\Passwords");

} // namespace

TPasswordMarks::TPasswordMarks(uint32_t hive) : m_store(hive) {}

QString TPasswordMarks::ValueName(const QString& key) {
    QString name = key;
    // "%" has to be replaced first: "a/b" becomes "a%2Fb", while the reverse order would encode
    // the new "%" again and give "a%252Fb".
    name.replace(QLatin1Char('%'), QStringLiteral("%25"));
    name.replace(QLatin1Char('/'), QStringLiteral("%2F"));
    name.replace(QLatin1Char('\\'), QStringLiteral("%5C"));
    return name;
}

bool TPasswordMarks::Held(const QString& key) const {
    const bool held = m_store.OpenKeyReadOnly(kMarksKey) && m_store.ValueExists(ValueName(key));
    m_store.CloseKey();
    return held;
}

void TPasswordMarks::Follow(const SecretOperation& op, const SecretResult& result) {
    if (result.failed())
        return;
    // Starting from the present mark lets a read that found nothing pass through unchanged.
    const bool wasHeld = Held(op.key);
    bool held = wasHeld;
    if (op.kind == SecretOperation::Kind::Write || (op.kind == SecretOperation::Kind::Read && result.found()))
        held = true;
    else if (op.kind == SecretOperation::Kind::Remove)
        held = false;
    if (held == wasHeld || !m_store.OpenKey(kMarksKey, true))
        return; // nothing changes: the settings file is left alone
    if (held)
        m_store.WriteString(ValueName(op.key), QStringLiteral("1"));
    else
        m_store.DeleteValue(ValueName(op.key));
    m_store.CloseKey();
}

} // namespace orvelta
