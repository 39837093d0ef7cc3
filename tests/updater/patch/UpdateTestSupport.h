#pragma once

// Fixture for TUpdate runs: a fresh target directory, an update file built by
// UpdateFileBuilder, and the run's events recorded as text lines:
//   "error CODE TEXT", "progress MAX POSITION", "end".

#include "Update.h"
#include "UpdateFileBuilder.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace patch::test {

// An "error" event as the fixture records it.
std::string Err(int code, const std::string& text);
// The "progress" events of a run, and all others.
std::vector<std::string> ProgressEvents(const std::vector<std::string>& events);
std::vector<std::string> WithoutProgress(const std::vector<std::string>& events);
// The names in a directory, sorted.
std::vector<std::string> Listing(const std::string& dir);

class UpdateRunTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // A fresh component (Stopped cleared) with the recording handlers, and no events.
    void ResetUpdate();
    // An empty target directory again.
    void ResetTarget();

    // Full name below the target directory.
    std::string Full(const std::string& rel) const { return Target + rel; }
    void Put(const std::string& rel, const Bytes& content);
    void Put(const std::string& rel, const std::string& text) { Put(rel, ToBytes(text)); }
    Bytes Get(const std::string& rel) const;
    std::string GetText(const std::string& rel) const;
    bool Exists(const std::string& rel) const;

    // Every file and directory below the target, relative, sorted; directories end with "/".
    std::vector<std::string> Tree() const;
    // Names of temporary files ("Upd*.tmp" and the engine's payload files) in the target.
    std::vector<std::string> TempFiles() const;

    // Writes the update file and applies it to the target.
    void Run(const UpdateFileBuilder& builder);
    void RunFile(const std::string& file);

    // Makes a file or directory impossible to change, also for root (a file can
    // then be neither renamed nor deleted); undone in TearDown. Returns false when
    // this machine cannot do that.
    bool MakeUnchangeable(const std::string& rel);

    std::string Root;       // temporary folder for the test, ends with "/"
    std::string Target;     // Root + "target/"
    std::string UpdateName; // Root + "update.upd"
    TUpdate Update;
    std::vector<std::string> Events;
    // Called from OnError after the event is recorded; may throw to steer the run.
    std::function<void(std::int32_t code, const std::string& text)> OnErrorHook;
    std::function<void(std::int32_t max, std::int32_t position)> OnProgressHook;

private:
    std::vector<std::string> FUnchangeable;
};

} // namespace patch::test
