/*
 * Gives each test a throwaway directory, runs the update component in it and turns its callbacks
 * into strings that tests compare as lists. SetUp fixes the paths and wires the component, Put
 * fills the target, Run writes and applies an update file, and Get, Exists and Tree look at the
 * result. Paths are joined by plain concatenation, so Root and Target must keep their trailing
 * slash. Whatever MakeUnchangeable locks is remembered, because ResetTarget and TearDown must
 * unlock it before they delete.
 */
#include "UpdateTestSupport.h"

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <iterator>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fsys = std::filesystem;

namespace patch::test {

namespace {

// The immutable flag stops even root from changing a directory's entries or
// from renaming or deleting a file; a user without the capability gets the same
// for a directory from one without write permission.
bool SetImmutable(const std::string& path, bool on) {
    // O_NONBLOCK keeps the open from waiting for a writer if the path is a FIFO.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool ok = ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (ok) {
        // FS_IOC_SETFLAGS replaces the whole set, so the flags just read are written back with
        // this one bit altered.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        ok = ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    close(fd);
    return ok;
}

} // namespace

std::string Err(int code, const std::string& text) {
    // Must stay identical to the string built in the OnError handler. Empty text still leaves the
    // separator: Err(1, "") is "error 1 " with a trailing space.
    return "error " + std::to_string(code) + " " + text;
}

std::vector<std::string> ProgressEvents(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [](const std::string& e) { return e.rfind("progress ", 0) == 0; });
    return out;
}

std::vector<std::string> WithoutProgress(const std::vector<std::string>& events) {
    std::vector<std::string> out;
    std::copy_if(events.begin(), events.end(), std::back_inserter(out),
                 [](const std::string& e) { return e.rfind("progress ", 0) != 0; });
    return out;
}

std::vector<std::string> Listing(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fsys::directory_iterator(dir)) {
        names.push_back(e.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

void UpdateRunTest::SetUp() {
    // A writable array, because mkdtemp replaces the X characters in place.
    char name[] = "/tmp/patch-engine-XXXXXX";
    ASSERT_NE(mkdtemp(name), nullptr);
    Root = std::string(name) + "/";
    Target = Root + "target/";
    UpdateName = Root + "update.upd";
    fsys::create_directory(Target);
    // Comes last, since it copies Target and Root into the component.
    ResetUpdate();
}

void UpdateRunTest::ResetTarget() {
    for (const std::string& dir : FUnchangeable) {
        // The list does not say whether the flag or the mode locked a path, so both are undone and
        // a failure of either is ignored.
        SetImmutable(dir, false);
        chmod(dir.c_str(), 0755);
    }
    FUnchangeable.clear();
    fsys::remove_all(Target);
    fsys::create_directory(Target);
}

void UpdateRunTest::ResetUpdate() {
    // Replacing the object drops settings such as UndoOnStop, but OnErrorHook and OnProgressHook
    // survive. The handlers look them up at each call, so a test may set them before or after
    // this.
    Update = TUpdate();
    Events.clear();
    Update.TargetDir = Target;
    Update.StartDir = Root;
    Update.OnError = [this](TUpdate&, std::int32_t code, const std::string& text) {
        Events.push_back("error " + std::to_string(code) + " " + text);
        if (OnErrorHook) {
            OnErrorHook(code, text);
        }
    };
    Update.OnProgress = [this](TUpdate&, std::int32_t max, std::int32_t position) {
        Events.push_back("progress " + std::to_string(max) + " " + std::to_string(position));
        if (OnProgressHook) {
            OnProgressHook(max, position);
        }
    };
    Update.OnEndUpdate = [this](TUpdate&) { Events.push_back("end"); };
}

void UpdateRunTest::TearDown() {
    for (const std::string& dir : FUnchangeable) {
        SetImmutable(dir, false);
        chmod(dir.c_str(), 0755);
    }
    std::error_code ec;
    // Read-only leftovers are removed like any other file.
    fsys::remove_all(Root, ec);
}

void UpdateRunTest::Put(const std::string& rel, const Bytes& content) {
    const fsys::path path = Target + rel;
    fsys::create_directories(path.parent_path());
    WriteFile(path.string(), content);
}

Bytes UpdateRunTest::Get(const std::string& rel) const {
    return ReadFile(Target + rel);
}

std::string UpdateRunTest::GetText(const std::string& rel) const {
    const Bytes b = Get(rel);
    return std::string(b.begin(), b.end());
}

bool UpdateRunTest::Exists(const std::string& rel) const {
    std::error_code ec;
    // Looks at a link itself, so a dangling link counts as existing; a failed lookup counts as
    // absent.
    return fsys::exists(fsys::symlink_status(Target + rel, ec));
}

std::vector<std::string> UpdateRunTest::Tree() const {
    std::vector<std::string> names;
    for (const auto& e : fsys::recursive_directory_iterator(Target)) {
        std::string rel = fsys::relative(e.path(), Target).string();
        if (e.is_directory()) {
            // Added before sorting so that a directory comes right before its contents: "A/" sorts
            // after "A.txt", directly ahead of "A/B/".
            rel += '/';
        }
        names.push_back(rel);
    }
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> UpdateRunTest::TempFiles() const {
    std::vector<std::string> names;
    for (const std::string& name : Tree()) {
        // The length test keeps size() - 4 from wrapping on short names. Directories end with a
        // slash and so never match.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) {
            names.push_back(name);
        }
    }
    return names;
}

void UpdateRunTest::Run(const UpdateFileBuilder& builder) {
    builder.Write(UpdateName);
    RunFile(UpdateName);
}

void UpdateRunTest::RunFile(const std::string& file) {
    // Events are appended to those of an earlier run unless ResetUpdate is called in between.
    Update.ApplyUpdateFile(file);
}

bool UpdateRunTest::MakeUnchangeable(const std::string& rel) {
    const std::string path = Target + rel;
    if (SetImmutable(path, true)) {
        FUnchangeable.push_back(path);
        return true;
    }
    // The mode is a substitute for directories only, since renaming or deleting a file depends on
    // its directory's permissions, and root is not held back by mode bits.
    if (fsys::is_directory(path) && geteuid() != 0 && chmod(path.c_str(), 0555) == 0) {
        FUnchangeable.push_back(path);
        return true;
    }
    return false;
}

} // namespace patch::test
