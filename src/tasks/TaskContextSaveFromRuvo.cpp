#include "tasks/TaskContextSaveFromRuvo.h"

#include "core/Stream.h"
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
    delete fOutputStream;
}

void CTaskContextSaveFromRuvo::AddSource(const CFileSpec& source, CImageSetting* setting) {
    fSources.push_back(source);
    fSettings.push_back(setting);
}

void CTaskContextSaveFromRuvo::DropOutputStream() {
    delete fOutputStream;
    fOutputStream = nullptr;
}

CFileSpec CTaskContextSaveFromRuvo::GetSource(std::int16_t index) const {
    if (index < 0 || static_cast<std::size_t>(index) >= fSources.size())
        return CFileSpec();
    return fSources[static_cast<std::size_t>(index)];
}
