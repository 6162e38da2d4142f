// What the preferences sheet knows of its two debug pages (the scanner and the camera debug
// page, which the application builds): a widget to add, and the page operations the sheet
// calls. The application installs the factory at start-up; without one the sheet has no
// debug pages.
#pragma once

#include <functional>
#include <utility>

class QWidget;

enum class EDebugPrefsPage { eScannerPage, eCameraPage };

class IDebugPrefsPage {
public:
    virtual ~IDebugPrefsPage() = default;
    // The page's widget, owned by the parent given to the factory.
    virtual QWidget* GetPageWidget() = 0;
    // Fills the page from the diagnostic settings; called once, before the page is shown.
    virtual void OnInitDialog() = 0;
    // OK or Apply: remembers the active page, then stores the page's fields.
    virtual void OnOK() = 0;
    // Cancel: remembers the active page; the settings the clicks changed stay changed.
    virtual void OnCancel() = 0;
    // After OnOK: the transport kind differs from the one seen at opening.
    virtual bool IsTransportChanged() const = 0;
};

// Makes a page with the parent widget; `rememberActivePage` is the sheet's own remembering of
// its active page, run by OnOK and OnCancel (may be empty).
using DebugPrefsPageFactory =
    std::function<IDebugPrefsPage*(EDebugPrefsPage kind, QWidget* parent, std::function<void()> rememberActivePage)>;

inline DebugPrefsPageFactory& DebugPrefsPageFactorySlot() {
    static DebugPrefsPageFactory factory;
    return factory;
}
inline void SetDebugPrefsPageFactory(DebugPrefsPageFactory factory) {
    DebugPrefsPageFactorySlot() = std::move(factory);
}
inline bool HasDebugPrefsPageFactory() {
    return static_cast<bool>(DebugPrefsPageFactorySlot());
}
// The page, or null without a factory.
inline IDebugPrefsPage* CreateDebugPrefsPage(EDebugPrefsPage kind, QWidget* parent,
                                             std::function<void()> rememberActivePage = {}) {
    const DebugPrefsPageFactory& factory = DebugPrefsPageFactorySlot();
    return factory ? factory(kind, parent, std::move(rememberActivePage)) : nullptr;
}
