// The small modal dialogs that ask for the output format before the selected images of a
// capture folder are saved: CSaveThumbnails, and CSaveToVorlaneThumbnails with its button
// that sends the images to a lab export job instead. Their format box, CSaveBatchComboBox,
// draws item 2 unavailable while the caller disallows it.
#pragma once

#include <memory>

#include <QDialog>
#include <QRect>

#include "ui/frame/ThemeComboBox.h"

class CThemeHelperST;
class CXPStyleButtonST;
class QPushButton;

class CSaveBatchComboBox : public CThemeComboBox {
public:
    explicit CSaveBatchComboBox(QWidget* parent = nullptr) : CThemeComboBox(kComboSeparatorMarker, parent) {}
    void DrawItem(CComboDrawItem& item) override;
    bool m_bItem2Allowed = true;
};

class CSaveThumbnails : public QDialog {
public:
    static constexpr int kFormatBox = 1696;
    static constexpr int kFileChoiceOn = 1118;
    static constexpr int kFileChoiceOff = 1119;
    static constexpr int kSaveButton = 1258;
    static constexpr int kSaveResult = 1001;
    static constexpr int kFirstFormatString = 47066;
    static constexpr int kSmallIconId = 110;

    explicit CSaveThumbnails(QWidget* parent = nullptr);
    ~CSaveThumbnails() override;

    // What opening does: the remembered place, the box's items and states, the selection.
    virtual void PrepareShow();
    // A selection change of the format box (after the box validated it).
    virtual void OnFormatChanged(int item);
    void OnSave();
    void reject() override;
    int GetFormat() const { return m_nFormat; }
    void SetFormat(int format) { m_nFormat = format; }
    CSaveBatchComboBox* GetFormatBox() const { return m_formatBox; }
    QPushButton* GetButton(int id) const;

    int m_nFormat = 0;
    bool m_bItem2Allowed = true;
    int m_nFileChoice = 0;
    bool m_bItem3Allowed = true;
    QRect m_Rect;

protected:
    // A themed button of the dialog's theme helper (style: a CXPStyleButtonST style).
    CXPStyleButtonST* AddButton(int id, const QString& text, int style = 0);

private:
    std::unique_ptr<CThemeHelperST> m_theme;
    CSaveBatchComboBox* m_formatBox = nullptr;
};

class CSaveToVorlaneThumbnails : public CSaveThumbnails {
public:
    static constexpr int kExportButton = 2097;
    explicit CSaveToVorlaneThumbnails(QWidget* parent = nullptr);
    void PrepareShow() override;
    void OnFormatChanged(int item) override;
    void OnExport();
};
