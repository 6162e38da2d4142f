// A file that appears under its final name only when it is complete.
//
// Every writer of a finished file (a scan, a save, an export, a conversion) writes into a
// temporary beside the target and renames it over the target when the file is whole: a
// cancel, a failure or a killed run never leaves a partial file under the final name, and
// a file the user chose to overwrite stays as it was until the new one is complete. The
// temporary follows the unfinished-file scheme of platform/UnfinishedFiles.h, so the next
// start removes one a killed run left.
#pragma once

#include <string>

#include "core/FileSpec.h"

class CStream;

class CFinalFile {
public:
    // Makes the temporary beside the target at once; IsReady tells whether that worked.
    explicit CFinalFile(const CFileSpec& target);
    // Removes the temporary unless it was committed.
    ~CFinalFile();
    CFinalFile(const CFinalFile&) = delete;
    CFinalFile& operator=(const CFinalFile&) = delete;

    bool IsReady() const { return !m_temporary.empty(); }
    const CFileSpec& GetTarget() const { return m_target; }
    // The temporary, as a path and as a file specification that keeps the target's
    // folder, codes and flags.
    const std::string& GetTemporaryPath() const { return m_temporary; }
    const CFileSpec& GetTemporarySpec() const { return m_temporarySpec; }
    // A new stream on the temporary (through the stream factory when there is one); null
    // when it cannot be opened.
    CStream* OpenStream() const;
    // Renames the finished temporary over the target; false (and the temporary removed, the
    // target as it was) when that fails or there is no temporary.
    bool Commit();
    // Removes the temporary; the target stays as it was.
    void Discard();

private:
    CFileSpec m_target;
    std::string m_targetPath;
    std::string m_temporary;
    CFileSpec m_temporarySpec;
};
