// CScanRuvoPrefsDialog: the preferences sheet's page with the values that new raw scan files
// carry: the byline, the copyright text and the default approval level.
#pragma once

#include <cstdint>
#include <string>

#include <QWidget>

#include "ui/kit/PPToolTip.h"

class CPreferences;
class CThemeComboBox;

class CScanRuvoPrefsDialog : public QWidget {
public:
    static constexpr int kBylineEdit = 1662;
    static constexpr int kCopyrightEdit = 1006;
    static constexpr int kApprovalBox = 1239;
    // The pictures of the approval box's items 0 and 1.
    static constexpr int kNotApprovedImage = 565;
    static constexpr int kApprovedImage = 566;

    explicit CScanRuvoPrefsDialog(QWidget* parent = nullptr);

    // From and to the preferences (the application's when none is given). Apply answers
    // whether the byline or the copyright changed; the approval level is stored either way.
    void LoadFromPreferences(const CPreferences* preferences = nullptr);
    bool ApplyToPreferences(CPreferences* preferences = nullptr);
    // Loading (false) or saving (true) the members through the controls.
    void DoDataExchange(bool save);

    // The tip of the byline and copyright fields: a text that does not fit its field.
    CPPToolTip& GetRichToolTip() { return m_richToolTip; }

    std::u16string m_Byline;
    std::u16string m_Copyright;
    std::int32_t m_nApprovalLevel = 0;

protected:
    bool event(QEvent* event) override;

private:
    CThemeComboBox* m_approvalBox = nullptr;
    CPPToolTip m_richToolTip;
};
