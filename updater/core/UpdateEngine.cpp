#include "UpdateEngine.h"

#include <QFile>

namespace updater {

TUpdateEngine::TUpdateEngine() {
    m_update.AutoUpdate = false;
    // A run that stops inside its entries is undone when the update file allows
    // it, so that an installation is never left half updated.
    m_update.UndoOnStop = true;
    // A journal in InstallDir/.updater makes a killed or failed run undoable,
    // whatever the update file says, and keeps the previous version.
    m_update.Journaled = true;
}

void TUpdateEngine::SetTargetDir(const QString& dir) {
    m_update.TargetDir = QFile::encodeName(dir).toStdString();
}

void TUpdateEngine::ApplyUpdateFile(const QString& fileName, IPatchEvents& events) {
    m_update.OnError = [&events](patch::TUpdate&, std::int32_t code, const std::string& text) {
        events.UpdateError(code, QString::fromStdString(text));
    };
    m_update.OnProgress = [&events](patch::TUpdate&, std::int32_t max, std::int32_t position) {
        events.UpdateProgress(max, position);
    };
    m_update.OnEndUpdate = [&events](patch::TUpdate&) { events.UpdateEndUpdate(); };
    // The handlers refer to events only for this call.
    struct Unbind {
        patch::TUpdate& u;
        ~Unbind() {
            u.OnError = nullptr;
            u.OnProgress = nullptr;
            u.OnEndUpdate = nullptr;
        }
    } unbind{m_update};
    m_update.ApplyUpdateFile(QFile::encodeName(fileName).toStdString());
}

} // namespace updater
