// A signed update file is checked and applied as the same bytes: the file is
// read once, its signature is checked on what was read, and exactly those bytes
// are written into a private folder (mode 0700) from which the file is then
// applied. Whoever can write the original after the check changes nothing that
// is applied.
#pragma once

#include "Signature.h"

#include <memory>
#include <string>

namespace signature {

class TVerifiedCopy {
public:
    ~TVerifiedCopy(); // removes the copy and its folder
    TVerifiedCopy(const TVerifiedCopy&) = delete;
    TVerifiedCopy& operator=(const TVerifiedCopy&) = delete;

    // The copy, under the original's file name (which automatic mode's log takes).
    const std::string& FileName() const { return m_fileName; }

    // Reads file, checks signatureText (a .sig file's content) against it with
    // key, and writes the bytes read into a new private folder below tempDir.
    // Nothing and a reason when the file cannot be read, the signature is
    // malformed or does not match, or the copy cannot be written.
    static std::unique_ptr<TVerifiedCopy> Make(const std::string& file, const std::string& signatureText,
                                               const TPublicKey& key, const std::string& tempDir, std::string& problem);

private:
    TVerifiedCopy() = default;
    std::string m_folder;
    std::string m_fileName;
};

} // namespace signature
