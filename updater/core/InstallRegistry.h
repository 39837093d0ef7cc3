#pragma once
// The workflow's registry seam on the shared settings store.
#include "Workflow.h"

namespace updater {

class TInstallRegistry : public IInstallRegistry {
public:
    bool ReadInstallDir(int32_t rootKey, const QString& key, const QString& entry, QString& value) override;
};

} // namespace updater
