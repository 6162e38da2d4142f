// The setup sheet as the main frame's Setup command runs it: built for the correction record,
// the image description, the current setup id and the camera flag; run modally; asked for
// the setup it selected and whether the preview must be refreshed.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

class CImageCorrection;
class CImageDescription;

class ISetupSheet {
public:
    virtual ~ISetupSheet() = default;
    // True after OK (the pages have been applied).
    virtual bool RunModal() = 0;
    virtual std::int32_t GetSetupId() = 0;
    virtual bool GetPreviewRefresh() = 0;
    virtual void ClearPreviewRefresh() = 0;
};

using CSetupSheetFactory = std::function<std::unique_ptr<ISetupSheet>(
    CImageCorrection* correction, CImageDescription* description, std::int32_t setupId, bool camera)>;
// The factory the Setup command uses; without one it runs a sheet that edits nothing and is
// cancelled.
void SetSetupSheetFactory(CSetupSheetFactory factory);
std::unique_ptr<ISetupSheet> MakeSetupSheet(CImageCorrection* correction, CImageDescription* description,
                                            std::int32_t setupId, bool camera);

// The debug settings library "DLLS/libDiagSheet.so" below the program folder (never the
// working folder): loads it, calls "ShowDebugPropertySheet" with the camera debug settings
// when found and unloads it. False when the library did not load.
bool RunDebugSettingsLibrary();
