// The tool-window factory of this folder: it builds the custom frame window (with the
// application host and the scanner adapter below), the batch scan window, the histogram
// window (attached to the application's image data), the exposure and colour info windows, and the gradation, colour correction and texture
// windows (attached to the correction record they are given), and hands every
// other kind to the factory it wraps. Also the adapter that lets the window work with a SCSI
// scanner.
#pragma once

#include <memory>

#include "ui/frame/ToolWindowFactory.h"
#include "ui/tools/CustomFrameLinks.h"

class CScannerSCSI;

// The window's scanner services over a SCSI scanner (not owned).
class CScannerFrameSource : public ICustomFrameScanner {
public:
    explicit CScannerFrameSource(CScannerSCSI* scanner) : m_pScanner(scanner) {}
    CFrameScanner* GetFrameScanner() override;
    int GetModelNumber() override;
    std::string GetModelName() override;
    int GetSensorPixels() override;
    double GetWidthAtMaxResolution(int type) override;
    double GetWidthAtMinResolution(int type) override;
    bool CanMeasureFrames() override;
    int MeasureFrames(std::vector<SDetectedFrame>& records) override;
    CScannerSCSI* GetScanner() const { return m_pScanner; }

private:
    CScannerSCSI* m_pScanner;
};

class CCustomFrameWindowFactory : public IToolWindowFactory {
public:
    // Kinds other than the custom frame window go to `fallback` (the default factory when null).
    explicit CCustomFrameWindowFactory(std::unique_ptr<IToolWindowFactory> fallback = nullptr);
    ~CCustomFrameWindowFactory() override;
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override;

private:
    std::unique_ptr<IToolWindowFactory> m_fallback;
};
