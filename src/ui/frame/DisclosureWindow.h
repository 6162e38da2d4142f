// CDisclosureWindow: a tool window (template 502 unless another is given) or a dialog
// (CDisclosureWindow<CDialog>) laid out as a column of collapsible sections. The subclass
// sets up its controls and creates the disclosure manager with its groups in top-to-bottom
// order; after initialisation every section is closed. A click on a section's triangle
// (message 1536) opens or closes that section; both instances behave the same.
#pragma once

#include <memory>
#include <vector>

#include "ui/frame/DisclosureButton.h"
#include "ui/frame/DisclosureManager.h"
#include "ui/frame/IDTypeGroup.h"
#include "ui/frame/ToolWindow.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ResourceImages.h"

inline constexpr int kDisclosureWindowTemplate = 502;

template <class Base = CToolWindow>
class CDisclosureWindow : public Base {
public:
    explicit CDisclosureWindow(QWidget* parent) : Base(kDisclosureWindowTemplate, parent) {}
    CDisclosureWindow(int templateId, QWidget* parent) : Base(templateId, parent) {}
    // A correction tool window of the tool manager, on the preview's view.
    CDisclosureWindow(CToolManager* toolManager, IPreviewViewLink* view, int toolIndex)
        : Base(toolManager, view, toolIndex) {}
    ~CDisclosureWindow() override { OnDestroy(); }

    void SetGroupOpen(bool open, int index) {
        if (m_pDisclosureManager)
            m_pDisclosureManager->SetGroupOpen(index, open);
    }
    bool IsGroupOpen(int index) const { return m_pDisclosureManager && m_pDisclosureManager->IsGroupOpen(index); }
    // With apply, opens or closes every group to its recorded open state; else nothing.
    void RestoreGroupStates(bool apply) {
        if (!apply || !m_pDisclosureManager)
            return;
        const std::vector<bool> states = m_pDisclosureManager->GetOpenStates();
        for (int index = 0; index < static_cast<int>(states.size()); ++index)
            m_pDisclosureManager->SetGroupOpen(index, states[index]);
    }
    CDisclosureManager* GetDisclosureManager() const { return m_pDisclosureManager.get(); }
    // True when there is a manager with a group and one of its groups holds the id.
    bool IsDisclosureButton(int id) const {
        if (!m_pDisclosureManager || m_pDisclosureManager->GetGroupCount() == 0)
            return false;
        return m_pDisclosureManager->IsHeaderId(id);
    }

    virtual void SetAllGroupsOpen(bool open) {
        if (!m_pDisclosureManager)
            return;
        for (int index = 0; index < m_pDisclosureManager->GetGroupCount(); ++index)
            m_pDisclosureManager->SetGroupOpen(index, open);
    }
    // Opens or closes the group of the disclosure button; nothing for an id of no group.
    virtual void ToggleGroupOfButton(int buttonId) {
        if (!m_pDisclosureManager)
            return;
        if (CDisclosureGroup* group = m_pDisclosureManager->FindGroupByButton(buttonId))
            m_pDisclosureManager->ToggleGroup(group, true);
    }
    // The subclass subclasses its dialog controls.
    virtual void SubclassControls() = 0;
    // Creates the manager, adds the groups and may collect the controls.
    virtual std::unique_ptr<CDisclosureManager> CreateDisclosureManager() = 0;
    virtual void OnDestroy() { m_pDisclosureManager.reset(); }
    virtual void InitDisclosure() {
        m_pDisclosureManager = CreateDisclosureManager();
        if (m_pDisclosureManager && !m_pDisclosureManager->IsCollected())
            m_pDisclosureManager->CollectControls();
        SetAllGroupsOpen(false);
    }

    bool OnInitDialog() override {
        const bool result = Base::OnInitDialog();
        SubclassControls();
        InitDisclosure();
        const QPixmap icon = LoadResourceIcon(kToolWindowIcon);
        if (!icon.isNull())
            this->setWindowIcon(QIcon(icon));
        return result;
    }

    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override {
        if (message == kDisclosureButtonMessage && wParam != 0 && m_pDisclosureManager &&
            m_pDisclosureManager->GetGroupCount() > 0) {
            auto* button = reinterpret_cast<QWidget*>(wParam);
            const int id = button->objectName().toInt();
            if (IsDisclosureButton(id)) {
                ToggleGroupOfButton(id);
                handled = true;
                return 0;
            }
        }
        return Base::WindowProc(message, wParam, lParam, handled);
    }

protected:
    std::unique_ptr<CDisclosureManager> m_pDisclosureManager;
};
