// COverlayOptionsDialog: the opacity (0 to 255) of the overlay image laid over the preview.
// Constructed with the current opacity; after OK the member holds the new value, which the
// caller stores into the preview. A value outside 0 to 255 is refused with the range message
// and the dialog stays open.
#pragma once

#include <memory>

#include <QDialog>

class CBuddyUpDown;
class CThemeHelperST;
class QLineEdit;

class COverlayOptionsDialog : public QDialog {
public:
    static constexpr int kTemplateId = 2030;
    static constexpr int kSmallIconId = 110;
    static constexpr int kOpacityEditId = 1007;
    static constexpr int kOpacitySpinId = 1051;
    static constexpr int kLabelId = 1889;
    static constexpr int kMaxOpacity = 255;

    explicit COverlayOptionsDialog(int opacity, QWidget* parent = nullptr);
    ~COverlayOptionsDialog() override;

    // Runs the dialog modally (through RunModalDialog): IDOK or IDCANCEL.
    int DoModal();
    void OnInitDialog();
    void accept() override;

    QLineEdit* GetOpacityEdit() const { return m_pEdit; }
    CBuddyUpDown* GetOpacitySpin() const { return m_pSpin; }

    int m_nOpacity = 0;

protected:
    void showEvent(QShowEvent* event) override;

private:
    // The theme of OK and Cancel.
    std::unique_ptr<CThemeHelperST> m_pTheme;
    QLineEdit* m_pEdit = nullptr;
    CBuddyUpDown* m_pSpin = nullptr;
    bool m_bInitialized = false;
};
