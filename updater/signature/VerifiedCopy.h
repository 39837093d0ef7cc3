// A signed update file is checked and applied as the same bytes: the file is
// read once, block by block; each block is written into a private folder (mode
// 0700) and added to the signature check, and the copy is applied only when the
// signature holds for exactly what was copied. Whoever can write the original
// after the check changes nothing that is applied. Memory does not grow with
// the file.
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

    // Copies file into a new private folder below privateDir (the
    // installation's download folder, never $TMPDIR) and checks signatureText
    // (a .sig file's content) with key over the bytes copied. Nothing and a
    // reason when the file cannot be read, the signature is malformed or does
    // not match (the copy is then removed), or the copy cannot be written;
    // *diskFull tells whether that was for want of space.
    static std::unique_ptr<TVerifiedCopy> Make(const std::string& file, const std::string& signatureText,
                                               const TPublicKey& key, const std::string& privateDir,
                                               std::string& problem, bool* diskFull = nullptr);

private:
    TVerifiedCopy() = default;
    std::string m_folder;
    std::string m_fileName;
};

} // namespace signature
