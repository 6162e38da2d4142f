// CPrefsOutputProfilesWindow: the page of the preferences sheet on which the user chooses the
// default RGB, CMYK and grey output profiles. The page owns its three combos; filling them,
// reading the current defaults and storing the choices are the sheet's (IOutputProfilesSheet),
// which also makes the preview reload its profiles when a choice changed.
#pragma once

#include <array>
#include <memory>
#include <string>

#include <QString>
#include <QWidget>

#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/PrefsDevices.h"

class CColorProfileComboBox;
class CPreferences;

// The text of a profile entry: item 0 by its text, the others by their item data.
inline constexpr int kOutputProfileTextRole = kProfileItemNameRole;

class IOutputProfilesSheet {
public:
    virtual ~IOutputProfilesSheet() = default;
    // Fills the combos (RGB, CMYK, grey) with the installed profiles and selects the defaults.
    virtual void FillProfileCombos(const std::array<CColorProfileComboBox*, 3>& combos) = 0;
    // Stores the three profile texts as the default RGB, CMYK and grey output profiles.
    virtual void StoreDefaultProfiles(const std::array<std::string, 3>& profiles) = 0;
    virtual bool HasPreviewWindow() = 0;
    virtual void ReloadPreviewProfiles() = 0;
    virtual void RememberActivePage() = 0;
};

class CPrefsOutputProfilesWindow : public QWidget, public IPrefsPage {
public:
    static constexpr int kTemplateId = 464;
    static constexpr int kRgbCombo = 1023, kCmykCombo = 1024, kGreyCombo = 1027;

    explicit CPrefsOutputProfilesWindow(IOutputProfilesSheet* sheet, QWidget* parent = nullptr);
    ~CPrefsOutputProfilesWindow() override;

    // IPrefsPage
    QWidget* GetWidget() override { return this; }
    void OnOK() override;
    void OnCancel() override;
    CColorProfileComboBox* GetOutputProfileList(int list) override {
        return list >= 0 && list < 3 ? m_combos[static_cast<std::size_t>(list)] : nullptr;
    }
    // Inside the preferences sheet the sheet fills, remembers and stores the lists.
    void SetOutputProfileServices(IOutputProfileServices* services) override { m_pServices = services; }

    bool OnInitDialog();
    void DoDataExchange(bool save);
    // A selection change: back onto a selectable entry, and the focus.
    void OnSelectionChanged(int comboId);
    CColorProfileComboBox* GetCombo(int index) const { return m_combos[static_cast<std::size_t>(index)]; }
    // The profile text of a combo's selected entry; empty without a selection.
    static std::string SelectedProfile(const CColorProfileComboBox* combo);

    int m_nRGB = -1;
    int m_nCMYK = -1;
    int m_nGray = -1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    IOutputProfilesSheet* m_pSheet;
    IOutputProfileServices* m_pServices = nullptr;
    std::array<CColorProfileComboBox*, 3> m_combos{};
    std::array<int, 3> m_opening{-1, -1, -1};
    QString m_openingRgbText;
    bool m_bInitialized = false;
};

// The sheet's side in the application: the installed profiles of the colour folders, the
// preferences' defaults, and the preview window's reload.
class CPreferencesOutputProfilesSheet : public IOutputProfilesSheet {
public:
    explicit CPreferencesOutputProfilesSheet(CPreferences* preferences) : m_pPreferences(preferences) {}
    void FillProfileCombos(const std::array<CColorProfileComboBox*, 3>& combos) override;
    void StoreDefaultProfiles(const std::array<std::string, 3>& profiles) override;
    bool HasPreviewWindow() override;
    void ReloadPreviewProfiles() override;
    void RememberActivePage() override;

private:
    CPreferences* m_pPreferences;
};

// Installs the page into the preferences sheet's page factory (the factory installed before
// keeps making the other pages).
void InstallOutputProfilesPage();
