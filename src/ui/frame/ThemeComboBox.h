// CThemeComboBox: the combo box of every choice list of the program. A separator combo box
// whose items are drawn like the program's owner-drawn menus through a mirror of entry
// records (CMirrorMenu), one per list item, which also keeps each item's id across enabling
// and disabling, its image and check mark. Also here: the process-wide list of live themed
// boxes, the repair of template texts for the interface language's code page, the scope
// guard CSyncThemeComboBox and free helpers that treat themed and plain boxes alike.
// User-interface thread only: the list and the rebuild guard are not touched from others.
#pragma once

#include <map>
#include <memory>
#include <vector>

#include "ui/frame/MirrorMenu.h"
#include "ui/frame/SeparatorComboBox.h"
#include "ui/kit/WindowGeometry.h"

class QComboBox;

class CThemeComboBox : public CSeparatorComboBox, public IComboTextOwner {
public:
    explicit CThemeComboBox(const QString& separator = kComboSeparatorMarker, QWidget* parent = nullptr);
    ~CThemeComboBox() override;

    // Empties the list and the mirror.
    virtual void ResetContent();
    // Called by SetItemImages before it empties the box.
    virtual void BeforeRefill() {}
    // The id of an entry found by position (flags 0x400) or id (flags 0).
    virtual bool SetItemId(int item, int id, unsigned flags);
    virtual int GetItemId(int item, unsigned flags) const;
    // Checks (flags with 0x8) or unchecks an entry; the former state (0 or 8), -1 when none.
    virtual int CheckMenuItem(int item, unsigned flags);
    virtual bool IsFirstEntryMarked();

    // Adds an item with its entry (the image from the language pack, -1 for none); the list
    // position, or -1.
    int AddItem(const QString& text, int imageId = -1);
    // Rebuilds the mirror from the list, or fills an empty list from the strings from
    // `firstStringId` on (-1: the stored one). False inside another rebuild, off the
    // user-interface thread and without mirror.
    bool RebuildMenu(int firstStringId = -1);
    // Replaces an item's text in place (its data and selection stay) and renames the entry
    // whose id is the position; 1 when an entry was renamed, else 0.
    int SetItemText(int position, const QString& text);
    // Refills the box with images by position.
    void SetItemImages(const std::map<int, int>& images);
    // Re-decodes template texts with the interface language's code page, once.
    void ApplyLanguageCodePage();

    bool HasMirror() const { return m_Menu != nullptr; }
    CMirrorMenu* GetMirror() const { return m_Menu.get(); }
    bool IsMenuInSync() const { return m_bMenuInSync; }
    bool IsCodePageApplied() const { return m_bCodePageApplied; }
    void ClearCodePageApplied() { m_bCodePageApplied = false; }
    int GetFirstStringId() const { return m_nFirstStringId; }
    bool IsSelectionHidden() const { return m_bHideSelection; }

    bool SetItemEnabled(int position, bool enable) override;
    bool EnableItem(int position) override;
    bool DisableItem(int position) override;
    int DeleteItem(int position) override;
    bool SelectPreviousSelectable() override;
    bool SelectFirstSelectable() override;
    bool SelectLastSelectable() override;
    bool SelectNextSelectable() override;
    int GetIdFromIndex(int position) const override;
    int GetIndexFromId(int id) const override;
    int GetIndexOf(int value, unsigned flags) const override;
    int GetIdOf(int position, unsigned flags) const override;
    int GetMaxItemWidth(int* widestIndex) override;
    void DrawItem(CComboDrawItem& item) override;
    int GetToolTipIndent() override;
    QString GetDisplayText(int position) const override;

    // IComboTextOwner: separators keep their text; the others go through SetItemText.
    bool SkipsRedecode(int position) const override { return IsSeparatorAt(position); }
    void ReplaceRedecodedText(int position, const QString& text) override { SetItemText(position, text); }

protected:
    void hidePopup() override;
    // The close-up: the closed box shows its text without the highlight.
    void OnCloseUp();
    // Destroys the mirror.
    void OnDestroy();
    // The entry for an item text, as AddItem and RebuildMenu prepare it.
    CMirrorEntry PrepareEntry(const QString& text, int position) const;
    // After a successful move the selection becomes the mirror's default entry.
    bool AfterMove(bool moved);
    void UpdateEntryGrayed(int position, bool grayed);

    int m_nFirstStringId = -1;
    bool m_bCodePageApplied = false;
    std::unique_ptr<CMirrorMenu> m_Menu;
    CComboDrawItem m_LastDrawItem;
    bool m_bMenuCreated = false;
    bool m_bHideSelection = false;
    bool m_bMenuInSync = true;
    bool m_bFirstEntryMarked = false;
};

// Every themed box alive, in order of construction.
const std::vector<CThemeComboBox*>& GetThemeComboBoxes();

// Re-builds the box's mirror when the scope ends; for code that refills a box with plain
// list operations.
// Applies the code page again to every visible themed combo box and repaints it (on the
// user-interface thread only).
void RedrawThemedComboBoxes();

class CSyncThemeComboBox {
public:
    explicit CSyncThemeComboBox(QComboBox* combo);
    ~CSyncThemeComboBox();
    CSyncThemeComboBox(const CSyncThemeComboBox&) = delete;
    CSyncThemeComboBox& operator=(const CSyncThemeComboBox&) = delete;

private:
    bool m_bArmed = false;
    QComboBox* m_pCombo = nullptr;
};

// Helpers for any combo box: themed boxes through their own operations.
void ResetComboBox(QComboBox* box);
int AddComboSeparator(QComboBox* box, const QString& text);
int AddComboString(const QString& text, QComboBox* box);
bool DisableComboItem(QComboBox* box, int position);
bool SetComboItemId(QComboBox* box, int position, int id);
