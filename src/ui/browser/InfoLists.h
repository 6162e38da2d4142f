// The two owner-drawn lists of a scan file's information window: CKeywordList, the file's IPTC
// keywords (each line owns its keyword, a byte string in the ANSI code page), and
// CSettingsList, the image settings stored in the file (line i stands for setting i; the
// lines carry no data). Both allow several selected lines and hand their commands to the
// window through IInfoListOwner; a list without owner only draws. User-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QPixmap>
#include <QString>

#include "ui/kit/GenericListBox.h"
#include "ui/kit/MaskedBitmap.h"

class CImageSetting;
class CRawImageFile;
class QKeyEvent;
class QMouseEvent;

// What the lists ask of the window that owns them.
class IInfoListOwner {
public:
    virtual ~IInfoListOwner() = default;
    // The file shown; null when none.
    virtual CRawImageFile* GetInfoFile() const = 0;
    // The setting open in the preview when the preview shows this file, else -1.
    virtual int GetOpenSettingIndex() const = 0;
    virtual void UpdateControlStates() = 0;
    virtual void DeleteSelectedSettings() = 0;
    // -1: the first selected line.
    virtual void LoadSelectedSetting(int line) = 0;
    virtual void MakeSelectedSettingCurrent() = 0;
    // Ctrl+Q handed to the window's key handling.
    virtual void HandleQuitKey() = 0;
    // Ctrl+W: the window is asked to close (posted).
    virtual void PostCloseWindow() = 0;
    virtual void TogglePage() = 0;
};

// Background of an unselected line.
inline constexpr std::uint32_t kInfoListBackground = 0xFEF3ED;

class CKeywordList : public CGenericListBox<std::string> {
public:
    explicit CKeywordList(QWidget* parent = nullptr);
    ~CKeywordList() override;

    void SetOwner(IInfoListOwner* owner) { m_pOwner = owner; }
    IInfoListOwner* GetOwner() const { return m_pOwner; }
    // A line owning a copy of the keyword; its index (LB_ERR when the list refuses it).
    int AddKeyword(const std::string& keyword);
    // The keywords of the lines in order (lines without keyword skipped).
    std::vector<std::string> GetKeywords() const;
    // The lines' bytes are UTF-8 (the modify dialog's keywords) instead of the ANSI code page
    // of a file's IPTC block.
    void SetUtf8Keywords(bool utf8) { m_bUtf8 = utf8; }
    bool HasUtf8Keywords() const { return m_bUtf8; }
    // The line's keyword as shown; empty for a line without keyword.
    QString GetKeywordText(int index) const;

    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    // A screen reader reads the keyword.
    QString GetLineText(int index) const override { return GetKeywordText(index); }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    IInfoListOwner* m_pOwner = nullptr;
    bool m_bUtf8 = false;
};

class CSettingsList : public CGenericListBox<CImageSetting> {
public:
    static constexpr int kLineHeight = 18;

    explicit CSettingsList(QWidget* parent = nullptr);
    ~CSettingsList() override;

    void SetOwner(IInfoListOwner* owner) { m_pOwner = owner; }
    IInfoListOwner* GetOwner() const { return m_pOwner; }

    // Rebuilds the lines from the owner's file; unless forced, nothing happens when the line
    // count already equals the file's setting count.
    void Refresh(bool force);
    // Marks and selects the line when the file has that setting and it is not marked yet.
    void SelectSetting(int line);
    // Repaints one line, the whole list for a line past the end.
    void InvalidateLine(int line);
    bool IsLineOutOfView(int line);
    // A line above the view becomes the top line, one below it the bottom line.
    void ScrollLineIntoView(int line);
    void SelectAndShowLine(int line);
    // Every setting's selection mark from its line's selection.
    void SyncSelectionMarks();

    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    int MeasureItem(int index) const override;
    // What a screen reader reads of a line: the texts it shows (name, date, size) and, since
    // the mark is a picture, ", current" for the file's current setting.
    QString GetLineText(int index) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    CRawImageFile* File() const;

    CMaskedBitmap m_openMark;
    QPixmap m_iconRgb;      // 352
    QPixmap m_iconGray;     // 351
    QPixmap m_iconCmyk;     // 544
    QPixmap m_iconLab;      // 545
    QPixmap m_iconCurrent;  // 164
    IInfoListOwner* m_pOwner = nullptr;
};

// The name a settings line shows: the setting's name reduced to its file name without
// extension, else its info text, else "No name".
std::string SettingLineName(const CImageSetting& setting);
// The size column: bytes in MB rounded to the nearest whole number, at least 1, then " MB".
std::string SettingSizeText(double bytes);
// The picture of an output colour mode: 544 for modes 2 and 5, 545 for 3, 351 for 4, else 352.
int ColorModeIconId(int colorMode);
