// The themed combo boxes of particular lists: CFrameComboBox (the first entry may show its
// image on the closed box), CSetupComboBox (saved setups under category headings, with the
// Save, New setup... and Delete setup... entries), COptimizeComboBox (separators drawn as
// grey text without a mirror) and CColorProfileComboBox (a note per item, shown in the tool
// tip, owned by the box). All use the separator marker "<!-!>". User-interface thread only.
#pragma once

#include "ui/frame/ThemeComboBox.h"

class CFrameComboBox : public CThemeComboBox {
public:
    explicit CFrameComboBox(QWidget* parent = nullptr);
    ~CFrameComboBox() override;

    // True exactly while the mode is on, the list is not empty and item 0 is selected.
    bool IsFirstEntryMarked() override;
    // Sets the mode and the mirror's image column; answers IsFirstEntryMarked.
    bool SetFirstEntryMode(bool on);
    bool IsFirstEntryMode() const { return m_bFirstEntryMode; }

protected:
    bool m_bFirstEntryMode = false;
};

class CSetupComboBox : public CFrameComboBox {
public:
    explicit CSetupComboBox(QWidget* parent = nullptr);
    ~CSetupComboBox() override;

    // A text containing "<D!>===" is a heading: a separator that stays a text entry.
    bool IsSeparatorText(const QString& text, int position, bool& keepAsText) const override;
    void DrawSeparator(CComboDrawItem& item) override;
    // The list keeps the style's item height.
    QSize MeasureItem(int position) const override;

    // Whether the selected entry is the Save, New setup... or Delete setup... entry (its
    // localised caption, case ignored).
    bool IsSaveSelected() const;
    bool IsNewSetupSelected() const;
    bool IsDeleteSetupSelected() const;
};

class COptimizeComboBox : public CThemeComboBox {
public:
    explicit COptimizeComboBox(QWidget* parent = nullptr);
    ~COptimizeComboBox() override;
    void DrawSeparator(CComboDrawItem& item) override;
};

class CColorProfileComboBox : public CThemeComboBox {
public:
    explicit CColorProfileComboBox(QWidget* parent = nullptr);
    // Frees the notes.
    ~CColorProfileComboBox() override;

    // Emptying the box or deleting an item frees the notes that go with them.
    void ResetContent() override;
    int DeleteItem(int position) override;
    // The item text, followed by "  (note)" when the item has a note.
    QString FilterItemText(const QString& text, int index) const override;
    // The tip of a noted item shows even when its text fits.
    bool ForcesToolTip(const QString& text, int index) const override;
};

// The note of a combo box item: a text the owner allocates with SetComboItemNote, kept
// under its own item role so that ids and other item data are never mistaken for one.
// Freed exactly once, by FreeComboItemStrings (the colour profile box also frees its notes
// when it is destroyed).
void SetComboItemNote(QComboBox* box, int position, const QString& note);
// The note, or null.
const QString* GetComboItemNote(const QComboBox* box, int position);
// Frees every item's note and clears its note data; nothing for a null box.
void FreeComboItemStrings(QComboBox* box);
// Notes allocated and not yet freed, in the whole process.
int GetLiveComboItemNoteCount();

// The localised captions of the setup box's command entries, filled on first use.
const QString& GetSaveSetupCaption();
const QString& GetNewSetupCaption();
const QString& GetDeleteSetupCaption();

struct CProfileListItem;

// The profile selection lists. A profile's entry shows its display text and keeps its file
// name as the item's note (image 491); with *separator set a separator goes first and the
// flag is cleared. An item without a display text adds nothing (-1); else its position.
int AddProfileToCombo(const CProfileListItem& item, CColorProfileComboBox* combo, bool* separator);
// Appends every scanner-class profile that is not grey to the input list.
void FillInputProfileCombo(CColorProfileComboBox* combo);
// For each list given (input, RGB, CMYK, grey; null ones are skipped): emptied first with
// clearFirst, headed by the none entry with addNone; then every profile goes to the list of
// its kind, with that list's separator flag.
void FillProfileCombos(CColorProfileComboBox* input, CColorProfileComboBox* rgb, CColorProfileComboBox* cmyk,
                       CColorProfileComboBox* grey, bool separators[4], bool clearFirst, bool addNone);
