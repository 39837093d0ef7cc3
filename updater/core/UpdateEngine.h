#pragma once
// The workflow's patch-engine seam on TUpdate: the window owns one engine for
// the whole run, with AutoUpdate off and UndoOnStop on, and binds its events for
// each ApplyUpdateFile to the workflow's handlers, which never raise.
#include "Update.h"
#include "Workflow.h"

namespace updater {

class TUpdateEngine : public IPatchEngine {
public:
    TUpdateEngine();
    void SetTargetDir(const QString& dir) override;
    void ApplyUpdateFile(const QString& fileName, IPatchEvents& events) override;

    patch::TUpdate& Update() { return m_update; }

private:
    patch::TUpdate m_update;
};

} // namespace updater
