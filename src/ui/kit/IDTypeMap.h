// CIDTypeMap: the mixin that lets a dialog, tool window or view address its controls by a
// four-character code (first character in the most significant byte) instead of an item
// number. Each window class enters its codes once (FillMap), then every item operation
// translates the code; a value that is not a registered code, or whose id is 0, is used as
// the item number itself. The operations forward to the dialog helpers.
#pragma once

#include <cstdint>
#include <map>
#include <string>

#include <QIcon>
#include <QString>

#include "ui/kit/Rect.h"

class QWidget;

// The code of four characters, as a multi-character constant would pack them.
constexpr std::uint32_t MakeControlCode(char a, char b, char c, char d) {
    return (static_cast<std::uint32_t>(static_cast<unsigned char>(a)) << 24) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(b)) << 16) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(c)) << 8) |
           static_cast<std::uint32_t>(static_cast<unsigned char>(d));
}

class CIDTypeMap {
public:
    CIDTypeMap() = default;
    virtual ~CIDTypeMap();
    CIDTypeMap(const CIDTypeMap&) = delete;
    CIDTypeMap& operator=(const CIDTypeMap&) = delete;

    virtual void FillMap() = 0;
    virtual void SetOwner(QWidget* owner) { m_owner = owner; }
    // Value change of a mapped control; nothing in the base.
    virtual void OnItemValue(std::uint32_t code, int value, bool flag);

    QWidget* GetOwner() const { return m_owner; }

    void MapCode(std::uint32_t code, int id);
    void UnmapCode(std::uint32_t code);
    int& CodeSlot(std::uint32_t code);
    // The stored id, or the code itself when none (0) is stored.
    int ResolveId(std::uint32_t code);
    bool IsMapped(std::uint32_t code) const { return m_map.count(code) != 0; }
    QWidget* GetDlgItem(std::uint32_t code, QWidget* dialog);

    void SetItemText(std::uint32_t code, QWidget* dialog, const QString& text);
    void SetItemTextString(std::uint32_t code, QWidget* dialog, const QString& text);
    void SetItemTextUtf8(std::uint32_t code, QWidget* dialog, const std::string& text);
    QString GetItemText(std::uint32_t code, QWidget* dialog);
    std::string GetItemTextUtf8(std::uint32_t code, QWidget* dialog);
    void SetItemInt(std::uint32_t code, QWidget* dialog, int value);
    void SetItemIntText(std::uint32_t code, QWidget* dialog, int value);
    int GetItemInt(std::uint32_t code, QWidget* dialog);
    void SetItemCheck(std::uint32_t code, QWidget* dialog, bool checked);
    bool IsItemChecked(std::uint32_t code, QWidget* dialog);
    // The text of the owner's control of the code 'rout', when that control exists.
    void SetRoutItemText(const QString& text);
    bool EnableItem(std::uint32_t code, QWidget* dialog, bool enable);
    bool EnableItem(QWidget* dialog, std::uint32_t code, bool enable) { return EnableItem(code, dialog, enable); }
    bool IsItemEnabled(std::uint32_t code, QWidget* dialog);
    // Without a dialog both answer the resolved id and change nothing.
    int ShowItem(std::uint32_t code, QWidget* dialog, bool show = true);
    int HideItem(std::uint32_t code, QWidget* dialog, bool hide = true);
    QWidget* SetItemFocus(std::uint32_t code, QWidget* dialog);
    void FocusAndSelectItemText(std::uint32_t code, QWidget* dialog);
    void DeselectItemText(std::uint32_t code, QWidget* dialog);
    CRect GetItemClientRect(std::uint32_t code, QWidget* dialog);
    CRect GetItemWindowRect(std::uint32_t code, QWidget* dialog);
    void FlashItem(std::uint32_t code, QWidget* dialog);
    void SetItemIcon(std::uint32_t code, QWidget* dialog, const QIcon& icon);
    bool CallItemHook(std::uint32_t code, QWidget* dialog, int index, bool enable);
    // A slider answers its position; other items 0.
    int SendItemUserMessage(std::uint32_t code, QWidget* dialog);
    void SetSliderPos(std::uint32_t code, QWidget* dialog, int pos);
    void SelectComboItemByText(std::uint32_t code, QWidget* dialog, const QString& text);
    QString GetComboSelText(std::uint32_t code, QWidget* dialog);
    int FindComboItem(std::uint32_t code, QWidget* dialog, const QString& text, bool ignoreCase);
    void SetComboSel(std::uint32_t code, QWidget* dialog, int index);
    int SelectComboItemMatching(std::uint32_t code, QWidget* dialog, const QString& text, bool ignoreCase);
    int GetComboSel(std::uint32_t code, QWidget* dialog);
    int GetComboCount(std::uint32_t code, QWidget* dialog);
    void ClearComboItems(std::uint32_t code, QWidget* dialog);
    int AddComboText(std::uint32_t code, QWidget* dialog, const QString& text);
    // Spin box ranges; a missing item leaves `low` and `high` as they are.
    void GetSpinRange(int& low, int& high, std::uint32_t code, QWidget* dialog);
    // Sets the range; repaints unless the range was already this one, or a proper new
    // range replaces a non-empty old one.
    void SetSpinRange(QWidget* dialog, int low, int high, std::uint32_t code);
    void SetSpinRangeRaw(QWidget* dialog, int low, int high, std::uint32_t code);

private:
    QWidget* m_owner = nullptr;
    std::map<std::uint32_t, int> m_map;
};
