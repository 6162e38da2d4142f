// CTaskContextSaveFromRuvo: one export request: the source raw files with the image setting
// each is rendered with, the target file and its pre-opened output stream.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileSpec.h"
#include "tasks/Task.h"

class CExportJob;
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
    CFileSpec fTarget;
    bool fOpenResult;
    bool fStoreSetting;
    std::int16_t fJpegQuality = -1;
    CExportJob* fExportJob;
};
