// CDragNDropImage: asks what to do with a raw scan file dropped on the preview when the file
// is also one of the camera capture list's images: open it through the capture list (the
// first entry) or as an ordinary dropped file (the second).
#pragma once

#include <cstdint>

#include "ui/kit/Dialog.h"
#include "ui/kit/ThemedButton.h"

class CThemeComboBox;

class CDragNDropImage : public CDialog {
public:
    static constexpr int kTemplateId = 407;
    static constexpr int kChoiceListId = 1887;
    static constexpr int kFirstChoiceTextId = 47250;
    static constexpr int kSmallIconId = 110;

    explicit CDragNDropImage(QWidget* parent = nullptr);
    ~CDragNDropImage() override;

    bool OnInitDialog() override;
    void DoDataExchange(CDataExchange* dx) override;
    // The choice list's selection changed.
    void OnSelChange();

    CThemeComboBox* GetChoiceList() const { return m_pChoiceList; }

    // True when the first entry is chosen; read after IDOK.
    bool m_bAnswer = false;
    // Set before the run: 0 preselects the first entry, any other value the second.
    std::int32_t m_nInitialChoice = 0;

private:
    CThemeComboBox* m_pChoiceList = nullptr;
    CThemeHelperST m_Theme;
    CXPStyleButtonST m_Cancel;
    CXPStyleButtonST m_Ok;
};

// The question for a dropped file of the capture list. `secondChosenLast` is the remembered
// flag (the second entry was chosen last time): it sets the preselection and, after OK,
// becomes !answer. False for Cancel (the flag stays).
bool AskDroppedImageChoice(QWidget* parent, bool& secondChosenLast, bool& openThroughCaptureList);
