// CSetupPage: the base of the setup sheet's pages. A page is a widget with its own data
// exchange between its controls and its members (refused, with the range message, when a
// field lies outside its range), and it knows whether the user changed any of its values
// since it was last filled (RememberValues takes the values, CheckModified compares).
// Also here: what the pages reach of the program (CSetupSheetContext), the scratch pair the
// pages share (owned by the sheet, freed once) and the small spin button of the pages.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "ui/kit/DialogHelpers.h"

class CColorManager;
class CImageCorrection;
class CImageData;
class CImageDescription;
class CMyToolTipCtrl;
class CThemeComboBox;
class IPreviewViewLink;
class IPreviewWindowLink;
class QCheckBox;
class QGridLayout;
class QLineEdit;
class QToolButton;

// What the sheet and its pages use of the program: the preview window (camera mode, frame
// list, setups combo), the current image data (the scan source's limits) and the colour
// manager. Each may be null.
struct CSetupSheetContext {
    IPreviewWindowLink* preview = nullptr;
    // The preview view, whose undo list records the setup the sheet commits.
    IPreviewViewLink* view = nullptr;
    CImageData* imageData = nullptr;
    CColorManager* colorManager = nullptr;
    // The name of the current device when it is reached through the scanner driver's
    // interface (empty otherwise); unset without an application.
    std::function<std::u16string()> deviceIoctlName;
    // The preview window is in camera mode (false without one).
    bool IsCameraMode() const;
};

// The pair the pages work out limits on while the user types, without touching the sheet's
// working pair: filled from the working pair at the first transfer of a sheet. The sheet
// owns it; the pages only point at it.
struct CSetupPageScratch {
    CSetupPageScratch();
    ~CSetupPageScratch();
    std::unique_ptr<CImageDescription> description;
    std::unique_ptr<CImageCorrection> correction;
    bool filled = false;
};

// The global current colour mode: the Mode last transferred by the General page or chosen
// in its colour-mode combo; the colour-management page reads it.
int GetCurrentColorMode();
void SetCurrentColorMode(int mode);

// An up-down control of a page: each click steps it by one. Without a step handler it steps
// the number in its buddy edit inside its range (the position never leaves it); with one,
// the handler gets the step (+1 or -1) and the buddy is left to it. `released` runs after
// every click (the 1124 notification of the notifying spin buttons).
class CSetupSpinButton : public QWidget, public CSpinRangeTarget {
public:
    CSetupSpinButton(QLineEdit* buddy, QWidget* parent);
    void SetRange32(int lower, int upper) override;
    int GetLower() const { return m_lower; }
    int GetUpper() const { return m_upper; }
    // One click: +1 up, -1 down.
    void Step(int delta);
    std::function<void(int)> m_onDelta;
    std::function<void()> m_onReleased;

private:
    QLineEdit* m_buddy;
    int m_lower = 0;
    int m_upper = 100;
};

class CSetupPage : public QWidget {
public:
    CSetupPage(int templateId, const QString& title, CSetupPageScratch* scratch, const CSetupSheetContext& context);
    ~CSetupPage() override;

    int GetTemplateId() const { return m_templateId; }
    const QString& GetTitle() const { return m_title; }
    bool IsChanged() const { return m_bChanged; }
    bool IsInitialised() const { return m_bInitialised; }

    // Controls <-> members: `save` reads the controls (false, after the range message, when
    // one is out of its range), else shows the members.
    virtual bool DoDataExchange(bool save) = 0;
    // The dialog set-up: the page's own first, then a data exchange from the controls, the
    // remembered values and the initialised flag.
    virtual void OnInitDialog();
    // The page becomes the shown one.
    virtual void OnSetActive() {}
    virtual void RememberValues() {}
    virtual void CheckModified() {}
    // When initialised, CheckModified; otherwise the changed flag is cleared.
    void UpdateChangedFlag();
    // Every record-to-page transfer ends here: the scratch pair is filled once a sheet, and
    // the page takes its values as its initial values.
    void TakeInitialValues(CImageDescription* description, CImageCorrection* correction);

    // The control with the number, of the type asked (null when there is none).
    template <class T>
    T* Item(int id) const {
        return dynamic_cast<T*>(GetDlgItem(this, id));
    }
    CSetupSpinButton* Spin(int id) const { return Item<CSetupSpinButton>(id); }

protected:
    // Builders of the page's rows: a label, an edit with its spin button, a check box, a
    // combo box. The row follows the last one.
    QLineEdit* AddNumberRow(const QString& label, int editId, int spinId, int low, int high);
    QCheckBox* AddCheckRow(const QString& label, int id);
    CThemeComboBox* AddComboRow(const QString& label, int id, CThemeComboBox* combo = nullptr);
    QGridLayout* GetGrid() const { return m_grid; }
    // Exchange helpers: an int edit inside the range (false after the range message), a
    // check box, a combo index.
    bool ExchangeInt(bool save, int id, int& value, int low, int high);
    // A number edit inside the range, shown with the printf format.
    bool ExchangeFloat(bool save, int id, float& value, double low, double high, const char* format);
    void ExchangeCheck(bool save, int id, bool& value);
    // Steps the number in the edit by `step`, clamped to low..high, and writes it back with
    // the format when it changed (the gamma and radius spins).
    void StepFloatEdit(int id, double step, double low, double high, const char* format);
    void ExchangeCombo(bool save, int id, int& index);

    bool m_bChanged = false;
    bool m_bInitialised = false;
    CSetupPageScratch* m_scratch;
    CSetupSheetContext m_context;

private:
    int m_templateId;
    QString m_title;
    QGridLayout* m_grid = nullptr;
    int m_row = 0;
};

// The text of a page's label or entry: the language pack's string, else the English text.
QString PageText(const char* english, unsigned id);
