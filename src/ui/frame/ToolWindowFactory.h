// The tool windows the application creates: their templates, window-state indexes, tool
// indexes (the preview window's toggle buttons) and toggle commands, and the factory that
// makes the window object of each. The windows proper (gradation, histogram, browsers, ...)
// come with their own subsystems, which install a factory that builds them; the default
// factory builds plain tool windows of the right template and tool index, with the
// disclosure anchor 1188 and button 1187 where the window has them.
#pragma once

#include <cstdint>
#include <string>

class CImageCorrection;
class CToolManager;
class CToolWindow;
class IPreviewViewLink;

enum class EToolWindow : int {
    eGradation = 0,
    eHistogram,
    eColorCorrection,
    eTexture,
    eDetail,
    eBatchScan,
    eExposure,
    eIconViewer,
    eColorInfo,
    eLiveVideo,
    eLiveVideoDetail,
    eCardBrowser,
    eTask,
    eCustomFrame,
    eScanRuvo,
    eCount
};

inline constexpr int kToolWindowCount = static_cast<int>(EToolWindow::eCount);
// The disclosure anchor control and button of the windows that have them.
inline constexpr int kDisclosureAnchorId = 1188;
inline constexpr int kDisclosureButtonId = 1187;

struct CToolWindowSpec {
    EToolWindow m_kind;
    const char* m_name;
    int m_templateId;
    std::int16_t m_stateIndex;
    bool m_applySize;
    bool m_disclosure;
    int m_toolIndex;
    int m_toggleCommand; // 0 for none
};

const CToolWindowSpec& GetToolWindowSpec(EToolWindow kind);

class IToolWindowFactory {
public:
    virtual ~IToolWindowFactory() = default;
    // The window object of the kind, linked to the manager and the view, bound to the
    // correction record where it edits one; its dialog is created by the caller.
    virtual CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                          CImageCorrection* correction) = 0;
};

// Plain tool windows of the given template and tool index (the application makes its task
// window itself).
class CDefaultToolWindowFactory : public IToolWindowFactory {
public:
    CToolWindow* CreateToolWindow(const CToolWindowSpec& spec, CToolManager* manager, IPreviewViewLink* view,
                                  CImageCorrection* correction) override;
};

// What the application stores of a browser window's viewer; a browser window offers it.
struct CBrowserViewerSettings {
    bool m_hasViewer = false;
    bool m_showsCamera = false;
    double m_zoom = 1.0;
    int m_viewValue = 0;
    bool m_optionChecked = false;    // control 1020
    bool m_transferredChecked = false; // control 1856 of the card browser
    std::string m_imageName;         // UTF-8
    std::string m_folder;
};

class IBrowserSettingsSource {
public:
    virtual ~IBrowserSettingsSource() = default;
    virtual CBrowserViewerSettings GetViewerSettings() = 0;
};

// The thumbnail size class of a zoom factor: 0 below 0.3, 1 below 0.6, else 2.
int ThumbnailSizeClass(double zoom);
