// CLiveVideoDetailWindow: the focusing aid of live video. A click on the main live picture
// opens it with a 256 x 256 view of the sensor around the clicked point, a focus meter of
// the sharpness at its marker and a tone button that turns the focus value into a pitch.
#pragma once

#include <cstdint>

#include <QPoint>

#include "ui/frame/ToolWindow.h"
#include "ui/frame/ToolWindowLinks.h"

class CCamera;
class CFocusMeter;
class CLiveVideoView;
class CToneGenerator;
class CXPStyleButtonST;
class QFrame;

class CLiveVideoDetailWindow : public CToolWindow, public ILiveVideoDetailLink {
public:
    static constexpr int kTemplateId = 316;
    static constexpr int kToneId = 1872;
    static constexpr int kViewId = 1426;
    static constexpr int kMeterId = 1001;
    static constexpr int kFrameId = 1427;
    static constexpr int kCloseCommand = 33038;
    static constexpr int kToneOffIcon = 418;
    static constexpr int kToneOnIcon = 419;
    static constexpr int kViewSide = 256;

    CLiveVideoDetailWindow(CToolManager* manager, IPreviewViewLink* view, int toolIndex);
    ~CLiveVideoDetailWindow() override;

    // Opens the detail of the main view's marker; the window, null without one.
    static CLiveVideoDetailWindow* OpenDetail(CCamera* camera, int rotation, CLiveVideoView* mainView);
    // Closes the application's detail window when it is visible.
    static void CloseDetailIfOpen();

    void ShowDetail(CCamera* camera);
    bool OnIdleUpdate() override;
    // The tone's pitch from the focus meter's value while the tone is on.
    void UpdateTone();
    void CloseDetail();
    void OnToneButton();
    void LayoutControls();
    // The tone button (1872) and the close-window command (33038, posts a close to itself).
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override;

    CLiveVideoView* GetView() const { return m_pView; }
    CFocusMeter* GetFocusMeter() const { return m_pFocusMeter; }
    CXPStyleButtonST* GetToneButton() const { return m_btnTone; }
    // False: the tone button counts the computer as having no sound output.
    static inline bool s_bHasWaveOutput = true;

protected:
    void closeEvent(QCloseEvent* event) override;
    void InitControls() override {}
    void DefineLayout() override {}

private:
    static CToneGenerator* Tone();

    CXPStyleButtonST* m_btnTone = nullptr;
    CCamera* m_pCamera = nullptr;
    CLiveVideoView* m_pView = nullptr;
    CFocusMeter* m_pFocusMeter = nullptr;
    QFrame* m_pFrame = nullptr;
    bool m_bLaidOut = false;
};
