#include "tasks/TaskContextSaveFromRuvo.h"

#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "settings/ImageSetting.h"

CTaskContextSaveFromRuvo::CTaskContextSaveFromRuvo(const CFileSpec& source, const CFileSpec& target, CStream* output,
                                                   CImageSetting* setting, bool openResult, bool storeSetting,
                                                   CExportJob* job)
    : CTaskContext(kTaskContextSaveFromRuvo), fOutputStream(output), fTarget(target), fOpenResult(openResult),
      fStoreSetting(storeSetting), fExportJob(job) {
    AddSource(source, setting);
}

CTaskContextSaveFromRuvo::~CTaskContextSaveFromRuvo() {
    for (CImageSetting* setting : fSettings)
        delete setting;
    // The stream is closed before its unfinished file goes.
    DiscardOutput();
}

void CTaskContextSaveFromRuvo::AddSource(const CFileSpec& source, CImageSetting* setting) {
    fSources.push_back(source);
    fSettings.push_back(setting);
}

void CTaskContextSaveFromRuvo::DropOutputStream() {
    delete fOutputStream;
    fOutputStream = nullptr;
}

bool CTaskContextSaveFromRuvo::OpenOutput() {
    DiscardOutput();
    if (gStreamFactory == nullptr)
        return false;
    auto file = std::make_unique<CFinalFile>(fTarget);
    CStream* stream = file->OpenStream();
    if (stream == nullptr)
        return false;
    stream->SetLength(0);
    fOutputStream = stream;
    fOutputFile = std::move(file);
    return true;
}

bool CTaskContextSaveFromRuvo::CommitOutput() {
    DropOutputStream();
    if (!fOutputFile)
        return true;
    const bool done = fOutputFile->Commit();
    fOutputFile.reset();
    return done;
}

CFileSpec CTaskContextSaveFromRuvo::GetOutputFileSpec() const {
    return fOutputFile && fOutputFile->IsReady() ? fOutputFile->GetTemporarySpec() : fTarget;
}

void CTaskContextSaveFromRuvo::DiscardOutput() {
    DropOutputStream();
    fOutputFile.reset();
}

CFileSpec CTaskContextSaveFromRuvo::GetSource(std::int16_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fSources.size())
        return CFileSpec();
    return fSources[static_cast<std::size_t>(index)];
}
