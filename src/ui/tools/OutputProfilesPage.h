// CPrefsOutputProfilesWindow: the page of the preferences sheet on which the user chooses the
// default RGB, CMYK and grey output profiles. The page owns its three combos; filling them,
// reading the current defaults, storing the choices (the preview reloading its profiles when a
// choice changed) and remembering the active page are the sheet's (IOutputProfileServices,
// which CPrefsWindow hands the page when it builds it).
#pragma once

#include <array>

#include <QString>
#include <QWidget>

#include "ui/frame/PrefsDevices.h"

class CColorProfileComboBox;

class CPrefsOutputProfilesWindow : public QWidget, public IPrefsPage {
public:
    static constexpr int kTemplateId = 464;
    static constexpr int kRgbCombo = 1023, kCmykCombo = 1024, kGreyCombo = 1027;

    explicit CPrefsOutputProfilesWindow(QWidget* parent = nullptr);
    ~CPrefsOutputProfilesWindow() override;

    // IPrefsPage
    QWidget* GetWidget() override { return this; }
    void OnOK() override;
    void OnCancel() override;
    CColorProfileComboBox* GetOutputProfileList(int list) override {
        return list >= 0 && list < 3 ? m_combos[static_cast<std::size_t>(list)] : nullptr;
    }
    void SetOutputProfileServices(IOutputProfileServices* services) override { m_pServices = services; }

    bool OnInitDialog();
    void DoDataExchange(bool save);
    // A selection change: back onto a selectable entry, and the focus.
    void OnSelectionChanged(int comboId);
    CColorProfileComboBox* GetCombo(int index) const { return m_combos[static_cast<std::size_t>(index)]; }

    int m_nRGB = -1;
    int m_nCMYK = -1;
    int m_nGray = -1;

protected:
    void showEvent(QShowEvent* event) override;

private:
    IOutputProfileServices* m_pServices = nullptr;
    std::array<CColorProfileComboBox*, 3> m_combos{};
    // The RGB profile's text the page opened with.
    QString m_openingRgbText;
    bool m_bInitialized = false;
};

// Installs the page into the preferences sheet's page factory (the factory installed before
// keeps making the other pages).
void InstallOutputProfilesPage();
