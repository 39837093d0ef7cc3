#pragma once
// The workflow's patch-engine seam on TUpdate: the window owns one engine for
// the whole run, with AutoUpdate off, and binds its events for each
// ApplyUpdateFile to the workflow's handlers.
#include "Update.h"
#include "Workflow.h"

namespace updater {

class TUpdateEngine : public IPatchEngine {
public:
    TUpdateEngine();
    void SetTargetDir(const QString& dir) override;
    // When the workflow's UpdateError asks for it, the OnError handler raises
    // EDifferenceError, which makes the engine abort the run and undo it.
    void ApplyUpdateFile(const QString& fileName, IPatchEvents& events) override;
    bool UndoEnabled() const override;

    patch::TUpdate& Update() { return m_update; }

private:
    patch::TUpdate m_update;
};

} // namespace updater
