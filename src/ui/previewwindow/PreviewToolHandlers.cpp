// The preview's mouse tools that the window makes (the crop tool) and the commands of the
// form's tool buttons.
#include <new>

#include <QAbstractButton>
#include <QCursor>

#include "core/AppState.h"
#include "core/MessageBox.h"
#include "ui/frame/AppLink.h"
#include "ui/frame/ModeButton.h"
#include "ui/frame/ToolManager.h"
#include "ui/kit/ThemedButton.h"
#include "ui/preview/Preview.h"
#include "ui/preview/PreviewPickTools.h"
#include "ui/preview/PreviewTools.h"
#include "ui/previewwindow/PreviewCorrectionTools.h"
#include "ui/previewwindow/PreviewWindow.h"

namespace {

constexpr int kToolsBrowserToggle = 32936;
constexpr int kToolsBrowserCommand = 32990;
constexpr int kToolsColorInfoToggle = 32940;
// The form's tool-window toggles (the exposure window's sits in the colour-temperature panel).
constexpr int kToolsWindowToggles[] = {33418, 2016, 33419, 1030, 2022, 2143, 2021, kToolsBrowserToggle,
                                       kToolsColorInfoToggle, 32773};
constexpr int kToolsColorInfoCommand = 32991;
constexpr int kToolsPreviousImage = 32925;
constexpr int kToolsNextImage = 32924;
constexpr int kToolsNeutralPickCursor = 270;
constexpr int kNoCropToolCode = 12417;

} // namespace

void CPreviewWindow::InitToolHandlers(CToolManager* manager) {
    if (!manager || m_pToolManager)
        return;
    m_pToolManager = manager;
    // The correction windows made with this manager ask the preview for their pick tools.
    InstallPreviewCorrectionToolServices();
    auto* button = dynamic_cast<CModeButton*>(FindControl(kCropToolButton));
    m_pCropTool = new (std::nothrow) CCropToolHandler(QCursor(Qt::CrossCursor), m_pPreview, button);
    // Without its crop tool the window cannot work: the program ends.
    if (!m_pCropTool) {
        ReportFatalErrorAndQuit(kNoCropToolCode, u"A cropHandler is NULL");
        return;
    }
    manager->SetTool(CToolManager::kCropTool, m_pCropTool);
    InstallNeutralPickTool();
    if (m_pPreview)
        m_pPreview->SetToolManager(manager);
}

void CPreviewWindow::InstallNeutralPickTool() {
    if (!m_pToolManager)
        return;
    // The tool of a panel that went (its button with it) goes too.
    if (m_pNeutralPickTool && m_pToolManager->GetTool(CToolManager::kNeutralPickTool) == m_pNeutralPickTool)
        m_pToolManager->SetTool(CToolManager::kNeutralPickTool, nullptr);
    m_pNeutralPickTool = nullptr;
    // The colour-temperature panel's neutral-point button picks the neutral colour.
    if (!m_pColorTempWindow)
        return;
    m_pNeutralPickTool = new CCorrPickToolHandler(LoadAppCursor(kToolsNeutralPickCursor, Qt::CrossCursor), m_pPreview,
                                                  GetNeutralPickButton(), CCorrPickToolHandler::kNeutralPick);
    m_pToolManager->SetTool(CToolManager::kNeutralPickTool, m_pNeutralPickTool);
}

void CPreviewWindow::ConnectToolCommands() {
    const auto connect = [this](int id, auto handler) {
        if (auto* button = qobject_cast<QAbstractButton*>(GetControl(id)))
            QObject::connect(button, &QAbstractButton::clicked, this, handler);
    };
    const auto runAppCommand = [](int command) {
        if (IAppLink* app = GetAppLink())
            app->ExecuteCommand(command);
    };
    // The tool-window toggles are check buttons: each shows whether its window is open (the
    // image browser's, the scan-file window's and the capture-folder window's whether it is
    // in front, which their commands read to hide a window in front).
    for (int id : kToolsWindowToggles)
        if (auto* toggle = dynamic_cast<CXPStyleButtonST*>(GetControl(id)))
            toggle->SetButtonStyle(CXPStyleButtonST::eBitmapCheck);
    connect(kToolsBrowserToggle, [runAppCommand] { runAppCommand(kToolsBrowserCommand); });
    connect(kToolsColorInfoToggle, [runAppCommand] { runAppCommand(kToolsColorInfoCommand); });
    connect(kCropToolButton, [this] {
        if (m_pToolManager)
            m_pToolManager->SelectTool(CToolManager::kCropTool);
    });
    connect(kToolsPreviousImage, [this] { OnPreviousImage(); });
    connect(kToolsNextImage, [this] { OnNextImage(); });
}
