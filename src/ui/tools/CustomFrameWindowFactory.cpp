#include "ui/tools/CustomFrameWindowFactory.h"

#include <QPointer>

#include "core/AppState.h"
#include "core/ServiceLevel.h"
#include "film/FrameManager.h"
#include "pipeline/ImageData.h"
#include "pipeline/ImageDataPC.h"
#include "scanner/ScannerModels.h"
#include "scanner/ScannerSCSI.h"
#include "settings/ImageDescription.h"
#include "settings/PreferencesPC.h"
#include "ui/frame/AppLink.h"
#include "ui/tools/BatchScanWindow.h"
#include "ui/tools/ColorCorrectionWindow.h"
#include "ui/tools/ColorInfoWindow.h"
#include "ui/tools/CustomFrameWindow.h"
#include "ui/tools/ExposureWindow.h"
#include "ui/tools/GradationWindow.h"
#include "ui/tools/HistogramWindow.h"
#include "ui/tools/TextureWindow.h"

namespace {

// The window's host in the application: the process-wide frame manager and preferences,
// the preview window the window reaches through its view, and its image data's scanner.
class CAppFrameHost : public ICustomFrameHost {
public:
    void SetWindow(CFrameWindow* window) { m_window = window; }

    CFrameManager* GetFrameManager() override { return ::GetFrameManager(); }
    bool HasPreviewWindow() override { return Preview() != nullptr; }
    int GetDescriptionFrame() override {
        CImageData* data = Preview() ? Preview()->GetImageData() : nullptr;
        const CImageDescription* description = data ? data->GetDescription() : nullptr;
        return description ? static_cast<int>(description->m_frame) : -1;
    }
    void RefillFrameFormatCombo() override {
        if (IPreviewWindowLink* preview = Preview())
            preview->RefillFrameFormatCombo();
    }
    void RefillResolutionCombo() override {
        if (IPreviewWindowLink* preview = Preview())
            preview->RefillResolutionCombo();
    }
    bool IsAppClosing() override { return IsAppQuitting(); }
    bool IsWideFramesMode() override { return TestServiceAccessBit(kServiceBitToggled); }
    bool ArePreferencesLoaded() override { return GetAppPreferences() != nullptr; }
    ICustomFrameScanner* GetCurrentScanner() override {
        CImageData* data = Preview() ? Preview()->GetImageData() : nullptr;
        auto* scanner = data ? dynamic_cast<CScannerSCSI*>(data->GetCurrentSource()) : nullptr;
        if (!scanner)
            return nullptr;
        if (!m_source || m_source->GetScanner() != scanner)
            m_source = std::make_unique<CScannerFrameSource>(scanner);
        return m_source.get();
    }

private:
    IPreviewWindowLink* Preview() const { return m_window ? m_window->GetPreviewWindow() : nullptr; }

    QPointer<CFrameWindow> m_window;
    std::unique_ptr<CScannerFrameSource> m_source;
};

// Holds the host for the window below: as a base listed first, it is made before the frame
// window and goes after it, so that the frame window's own end (which stores its state through
// the host) still has it.
struct CAppFrameHostHolder {
    std::unique_ptr<CAppFrameHost> m_host;
};

// The window that owns its host.
class CAppFrameWindow : private CAppFrameHostHolder, public CFrameWindow {
public:
    CAppFrameWindow(CToolManager* manager, IPreviewViewLink* view, std::unique_ptr<CAppFrameHost> host)
        : CAppFrameHostHolder{std::move(host)}, CFrameWindow(manager, view, m_host.get()) {
        m_host->SetWindow(this);
    }
};

} // namespace

CFrameScanner* CScannerFrameSource::GetFrameScanner() { return m_pScanner; }

int CScannerFrameSource::GetModelNumber() { return m_pScanner ? m_pScanner->GetModel() : 0; }

std::string CScannerFrameSource::GetModelName() { return GetScannerModelName(GetModelNumber()); }

int CScannerFrameSource::GetSensorPixels() {
    return m_pScanner ? static_cast<int>(m_pScanner->GetLineLength()) : 0;
}

// The widths the sensor covers at the highest and at the lowest resolution of the type are
// the scanner's smallest and largest frame widths of that frame class.
double CScannerFrameSource::GetWidthAtMaxResolution(int type) {
    return m_pScanner ? m_pScanner->GetMinFrameWidth(type) : 0.0;
}

double CScannerFrameSource::GetWidthAtMinResolution(int type) {
    return m_pScanner ? m_pScanner->GetMaxFrameWidth(type) : 0.0;
}

bool CScannerFrameSource::CanMeasureFrames() {
    return (GetScannerModelRow(GetModelNumber()).capabilities & kCapabilityHolderSensing) != 0;
}

int CScannerFrameSource::MeasureFrames(std::vector<SDetectedFrame>& records) {
    records.clear();
    if (!m_pScanner)
        return 3;
    std::vector<SMeasuredAperture> apertures;
    const int result = m_pScanner->MeasureHolder(apertures);
    if (result != 0)
        return result;
    for (const SMeasuredAperture& aperture : apertures) {
        SDetectedFrame record;
        record.holderId = aperture.code;
        record.aperture = aperture.number;
        record.physicalOffset = aperture.offset;
        record.physicalHeight = aperture.length;
        record.physicalWidth = aperture.width;
        record.yOffset = aperture.framingOffset;
        record.height = aperture.framingLength;
        record.width = aperture.framingWidth;
        records.push_back(record);
    }
    return 0;
}

CCustomFrameWindowFactory::CCustomFrameWindowFactory(std::unique_ptr<IToolWindowFactory> fallback)
    : m_fallback(fallback ? std::move(fallback) : std::make_unique<CDefaultToolWindowFactory>()) {}

CCustomFrameWindowFactory::~CCustomFrameWindowFactory() = default;

CToolWindow* CCustomFrameWindowFactory::CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager,
                                                         IPreviewViewLink* view, CImageCorrection* correction) {
    if (spec.m_kind == EToolWindow::eCustomFrame)
        return new CAppFrameWindow(manager, view, std::make_unique<CAppFrameHost>());
    if (spec.m_kind == EToolWindow::eBatchScan)
        return new CDlgToolBatchScan(manager, view);
    if (spec.m_kind == EToolWindow::eGradation) {
        auto* window = new CGradationWindow(manager, view);
        window->AttachOnCreate(correction);
        return window;
    }
    if (spec.m_kind == EToolWindow::eColorCorrection) {
        auto* window = new CColorCorrectionWindow(manager, view);
        window->AttachOnCreate(correction);
        return window;
    }
    if (spec.m_kind == EToolWindow::eHistogram) {
        auto* window = new CHistogramWindow(manager, view);
        if (IAppLink* app = GetAppLink())
            window->AttachOnCreate(app->GetImageData());
        return window;
    }
    if (spec.m_kind == EToolWindow::eExposure)
        return new CExposureWindow(manager, view);
    if (spec.m_kind == EToolWindow::eColorInfo)
        return new CColorInfoWindow(manager, view);
    if (spec.m_kind == EToolWindow::eTexture) {
        auto* window = new CTextureWindow(manager, view);
        window->AttachOnCreate(correction);
        window->UseApplicationDetailWindow();
        return window;
    }
    return m_fallback->CreateToolWindow(spec, manager, view, correction);
}
