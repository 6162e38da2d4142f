// CMirrorMenu: the entry records behind a themed combo box's list, one per list item, drawn
// in the look of the program's owner-drawn menus. It is never shown as a menu: the box keeps
// in it what its list items cannot hold across enabling and disabling (ids, grey and check
// states, an image, a display text) and draws its items through it.
#pragma once

#include <vector>

#include <QPixmap>
#include <QString>

struct CComboDrawItem;

struct CMirrorEntry {
    QString text;
    bool separator = false;
    bool grayed = false;
    bool checked = false;
    int id = 0;
    // The entry's one image, null for none.
    QPixmap image;
};

class CMirrorMenu {
public:
    // Width of the image column's pictures.
    static constexpr int kImageWidth = 16;

    // An entry by position (flags with 0x400) or by id (flags 0); null when there is none
    // or the flags ask for anything else.
    CMirrorEntry* Find(int item, unsigned flags);
    const CMirrorEntry* Find(int item, unsigned flags) const;
    // The position of the first entry with the id, -1 when none.
    int FindPositionOfId(int id) const;
    int GetCount() const { return static_cast<int>(m_entries.size()); }
    void Append(CMirrorEntry entry) { m_entries.push_back(std::move(entry)); }
    bool DeleteAt(int position);
    void DeleteAll() { m_entries.clear(); }
    // Renames the entry with the id; false when there is none.
    bool Rename(int id, const QString& text);
    // Where an entry's text starts: after the image column when it is on.
    int GetTextOffset() const { return m_bImageColumn ? kImageWidth + 12 : 4; }
    // Draws the entry at the item's position into the item's rectangle.
    void DrawEntry(const CComboDrawItem& item, const CMirrorEntry& entry) const;

    // The four settings: an entry with id 0 is an ordinary entry while the menu belongs to a
    // combo box; its owner; the image column left of the texts; the shortcut column, text
    // after a tab drawn right-aligned.
    bool m_bOwnedByCombo = true;
    void* m_pOwner = nullptr;
    bool m_bImageColumn = false;
    bool m_bShortcutColumn = true;
    // The default (bold) entry, -1 for none.
    int m_nDefaultItem = -1;

private:
    std::vector<CMirrorEntry> m_entries;
};
