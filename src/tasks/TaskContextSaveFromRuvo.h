// CTaskContextSaveFromRuvo: one export request: the source raw files with the image setting
// each is rendered with, the target file and its pre-opened output stream.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/FileSpec.h"
#include "tasks/Task.h"

class CExportJob;
class CFinalFile;
class CImageSetting;
class CStream;

class CTaskContextSaveFromRuvo : public CTaskContext {
public:
    // Takes the output stream and the setting over (either may be null).
    CTaskContextSaveFromRuvo(const CFileSpec& source, const CFileSpec& target, CStream* output,
                             CImageSetting* setting, bool openResult, bool storeSetting, CExportJob* job);
    ~CTaskContextSaveFromRuvo() override;

    void AddSource(const CFileSpec& source, CImageSetting* setting);
    void DropOutputStream();
    // What a requester does before adding the task: makes a file beside the target and
    // opens the output stream on it, empty (through the stream factory). That file is put in
    // place only when the export succeeded, so that a cancelled, failed, removed or killed
    // export never leaves a partial file under the target's name (and a file it replaces
    // stays until then). False, and no output, when either fails; the target itself is not
    // made or touched.
    bool OpenOutput();
    // Both close the output stream first. Commit renames the finished output over the
    // target (true also when the requester opened no output); Discard removes it.
    bool CommitOutput();
    void DiscardOutput();
    // Where the output is being written: that file beside the target while there is one,
    // else the target (the disk-space checks measure its volume).
    CFileSpec GetOutputFileSpec() const;

    CFileSpec GetTarget() const { return fTarget; }
    // An empty specification for an index out of range.
    CFileSpec GetSource(std::int16_t index) const;
    std::vector<CFileSpec> GetSources() const { return fSources; }
    std::size_t GetSourceCount() const { return fSources.size(); }
    CImageSetting* GetSetting(std::size_t index) const { return index < fSettings.size() ? fSettings[index] : nullptr; }
    CStream* GetOutputStream() const { return fOutputStream; }
    bool GetOpenResult() const { return fOpenResult; }
    bool GetStoreSetting() const { return fStoreSetting; }
    std::int16_t GetJpegQuality() const { return fJpegQuality; }
    void SetJpegQuality(std::int16_t quality) { fJpegQuality = quality; }
    CExportJob* GetExportJob() const { return fExportJob; }

private:
    std::vector<CImageSetting*> fSettings;
    std::vector<CFileSpec> fSources;
    CStream* fOutputStream;
    std::unique_ptr<CFinalFile> fOutputFile;
    CFileSpec fTarget;
    bool fOpenResult;
    bool fStoreSetting;
    std::int16_t fJpegQuality = -1;
    CExportJob* fExportJob;
};
