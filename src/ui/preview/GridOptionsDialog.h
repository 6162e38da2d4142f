// CGridOptionsDialog: the guide grid over the preview, as a number of evenly spaced lines
// or as a fixed spacing in pixels, and its colour. The spacing is one set of process-wide
// values (the static members) that the preview's grid drawing and grid drag read through
// GetSpacingSource, kept in UserLinks.ini by LoadGridSettings and SaveGridSettings. The
// caller sets the maximum spacings, the line count and the colour, runs the dialog and after
// OK reads the line count and the colour from it and the spacing from the static members;
// Cancel restores the static values of the dialog's start.
#pragma once

#include <cstdint>
#include <memory>

#include <QDialog>
#include <QString>

class CBuddyUpDown;
class CThemeComboBox;
class CThemeHelperST;
class IPreviewGridSpacing;
class QLineEdit;
class QPushButton;

class CGridOptionsDialog : public QDialog {
public:
    static constexpr int kTemplateId = 273;
    static constexpr int kSmallIconId = 110;
    // Controls.
    static constexpr int kModeComboId = 2108;
    static constexpr int kLinesEditId = 2032;
    static constexpr int kLinesSpinId = 2114;
    static constexpr int kXEditId = 2110;
    static constexpr int kXSpinId = 2115;
    static constexpr int kYEditId = 1006;
    static constexpr int kYSpinId = 1052;
    static constexpr int kColorButtonId = 1297;
    static constexpr int kSwatchId = 1001;
    // Labels: of the line count, of the two spacings, and the note shown in the spacing mode.
    static constexpr int kLinesLabelId = 2109;
    static constexpr int kXLabelId = 2112;
    static constexpr int kYLabelId = 2111;
    static constexpr int kPixelsNoteId = 2116;
    // The mode names: string numbers from 58000 on.
    static constexpr int kFirstModeText = 58000;
    static constexpr int kMinLines = 2;
    static constexpr int kMaxLines = 30;
    static constexpr int kMinSpacing = 8;

    // The process-wide spacing: false a number of lines, true a spacing in pixels; the
    // spacings, 0 when not set.
    static inline bool m_bUseXYGridPixels = false;
    static inline int m_nXGridPixels = 0;
    static inline int m_nYGridPixels = 0;
    // The process-wide values as the preview reads and changes them.
    static IPreviewGridSpacing* GetSpacingSource();

    explicit CGridOptionsDialog(QWidget* parent = nullptr);
    ~CGridOptionsDialog() override;

    // Runs the dialog modally (through RunModalDialog): IDOK or IDCANCEL.
    int DoModal();
    // Sets the controls from the fields and remembers the static values for Cancel.
    void OnInitDialog();
    // The mode combo's selection change.
    void OnModeChanged();
    // Leaving a spacing edit (x: the X spacing, else the Y spacing).
    void OnSpacingEditLeft(bool x);
    void OnColorButton();
    void accept() override;
    void reject() override;

    QLineEdit* GetLinesEdit() const { return m_pLinesEdit; }
    QLineEdit* GetXEdit() const { return m_pXEdit; }
    QLineEdit* GetYEdit() const { return m_pYEdit; }
    CThemeComboBox* GetModeCombo() const { return m_pModeCombo; }
    CBuddyUpDown* GetXSpin() const { return m_pXSpin; }
    CBuddyUpDown* GetYSpin() const { return m_pYSpin; }
    CBuddyUpDown* GetLinesSpin() const { return m_pLinesSpin; }
    QPushButton* GetColorButton() const { return m_pColorButton; }
    QWidget* GetSwatch() const { return m_pSwatch; }

    // Fields, in order: the static values of the start; the spacing limits (the maxima set
    // by the caller); the line count; the colour 0x00BBGGRR; the spacings being edited and
    // the texts of their edits.
    bool m_bSavedUseXYGridPixels = false;
    int m_nSavedXGridPixels = 0;
    int m_nSavedYGridPixels = 0;
    int m_nMinXSpacing = kMinSpacing;
    int m_nMinYSpacing = kMinSpacing;
    int m_nMaxXSpacing = 0;
    int m_nMaxYSpacing = 0;
    int m_nGridLines = kMinLines;
    std::uint32_t m_crGridColor = 0x0000FF;
    int m_nXSpacing = 0;
    int m_nYSpacing = 0;
    QString m_sXSpacing = QStringLiteral("2");
    QString m_sYSpacing = QStringLiteral("2");

protected:
    // The system colour chooser preset to the colour with sixteen black custom colours;
    // false when it was cancelled or failed.
    virtual bool ChooseColor(std::uint32_t& colour);
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The spacing proposed for an axis: the stored one, else the maximum / (lines + 1), at
    // least the minimum.
    int ProposedSpacing(int stored, int maximum) const;
    void EnableModeControls(int index);
    // The spacing edits' checks when OK is pressed while the focus is still in one.
    bool CheckSpacingEdits();

    // The theme of the dialog's three push buttons (OK, Cancel, colour).
    std::unique_ptr<CThemeHelperST> m_pTheme;
    CThemeComboBox* m_pModeCombo = nullptr;
    QLineEdit* m_pLinesEdit = nullptr;
    CBuddyUpDown* m_pLinesSpin = nullptr;
    QLineEdit* m_pXEdit = nullptr;
    CBuddyUpDown* m_pXSpin = nullptr;
    QLineEdit* m_pYEdit = nullptr;
    CBuddyUpDown* m_pYSpin = nullptr;
    QPushButton* m_pColorButton = nullptr;
    QWidget* m_pSwatch = nullptr;
    bool m_bInitializing = false;
    bool m_bInitialized = false;
    bool m_bCheckRunning = false;
};

// The three static values from and to UserLinks.ini ("UseXYGridPixelsKeySection" and the
// others); nothing without the application's preferences or when the file cannot be read.
// Reading: the mode is on only for 1; a spacing below 1 reads as 0 (not set), and the
// spacing mode needs both spacings set.
void LoadGridSettings();
void SaveGridSettings();
