// CCropMaskOptionDialog: the colour and the transparency of the mask the preview paints
// outside the crop frame. The caller sets m_crMaskColor and m_bTransparent, runs the dialog
// and reads both back after OK. While the mask is transparent, its colour cannot be chosen.
#pragma once

#include <cstdint>

#include <QDialog>

class QCheckBox;
class QPushButton;
class QWidget;

class CCropMaskOptionDialog : public QDialog {
public:
    // Control numbers.
    static constexpr int kColorButtonId = 1648;
    static constexpr int kTransparentId = 2015;
    static constexpr int kSwatchId = 1001;
    // The small icon of the window.
    static constexpr int kWindowIconId = 110;

    explicit CCropMaskOptionDialog(QWidget* parent = nullptr);

    // Sets the controls from the fields (the dialog's start).
    void OnInitDialog();
    // The colour button: the chooser preset to the colour; its OK stores the colour.
    void OnColorButton();
    // The check box: the swatch and the colour button only while it is clear.
    void OnTransparentChanged();
    void accept() override;

    QPushButton* GetColorButton() const { return m_pColorButton; }
    QCheckBox* GetTransparentBox() const { return m_pTransparent; }
    QWidget* GetSwatch() const { return m_pSwatch; }

    // The Windows colour value 0x00BBGGRR of the mask.
    std::uint32_t m_crMaskColor = 0xFFFFFF;
    int m_bTransparent = 1;

protected:
    // The system colour chooser, owned by the dialog, preset to the colour with an empty
    // table of 16 custom colours; false when it was cancelled.
    virtual bool ChooseColor(std::uint32_t& colour);
    void showEvent(QShowEvent* event) override;

private:
    QPushButton* m_pColorButton = nullptr;
    QCheckBox* m_pTransparent = nullptr;
    QWidget* m_pSwatch = nullptr;
};
