// The pieces of the custom setups menu window that belong here: the entry it keeps per menu
// line, and its owner-drawn list (CCustomSetupList) with 18-pixel lines and the hit test its
// mouse handlers use. The window keeps the list scrolled where it was while it refills it
// (CPreserveListTopIndex<short>).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <QPixmap>
#include <QPoint>
#include <QString>

#include "ui/kit/GenericListBox.h"

// One menu line of the setup list.
struct CCustomSetupEntry {
    static constexpr int kTitleLineId = -4711;
    int m_id = 0;
    bool m_bShown = false;     // listed in the setups menus (accepted, for a title line)
    bool m_bTitleLine = false; // the id is kTitleLineId
    std::string m_name;        // UTF-8
};

// The entry of a menu line: a title line when the id says so.
CCustomSetupEntry MakeCustomSetupEntry(int id, bool shown, const std::string& name);

class CSetupListHandler;

// The window that owns the list: its setup handler, its current setup (drawn bold) and its
// two buttons that follow the selection.
class ICustomSetupListOwner {
public:
    virtual ~ICustomSetupListOwner() = default;
    virtual CSetupListHandler* GetSetupHandler() = 0;
    virtual std::int32_t GetCurrentSetupId() = 0;
    virtual void UpdateIncludeButton() = 0;
    virtual void UpdateDefaultButton() = 0;
};

class CCustomSetupList : public CGenericListBox<short> {
public:
    static constexpr int kItemHeight = 18;
    static constexpr int kMarkIcon = 164;
    static constexpr int kNameLeft = 36;
    static constexpr int kNameRight = 250;
    explicit CCustomSetupList(QWidget* parent = nullptr);
    ~CCustomSetupList() override;

    int MeasureItem(int) const override { return kItemHeight; }
    // -1 above the list; else the line at the point's height from the top line on. The count
    // is not checked: the callers compare with it.
    int ItemFromPoint(const QPoint& point);

    // --- The custom setups menu ---
    void SetOwner(ICustomSetupListOwner* owner) { m_owner = owner; }
    // Lists every menu line of the owner's handler: the listed states of the handler, or with
    // `useDefaults` the default ones (which OK then applies).
    void FillList(bool useDefaults);
    // Gives every selected setup the opposite of the first selected line's listed state.
    void ToggleSelectedSetups();
    // Selects every setup line (never a category line).
    void SelectAllSetups();
    // Never an empty menu: with no setup listed, tells the user and lists the default setup
    // (or the last setup line).
    void EnsureNotEmpty();
    // When something changed: every line's listed state into the handler, then it stores the
    // menu selection.
    void ApplyToHandler();
    bool IsSeparatorLine(int line) const;
    std::int32_t GetFirstSelectedId() const;
    int FindLineById(std::int32_t id) const;
    bool IsIdListed(std::int32_t id) const;
    void DeselectAll();
    void EnsureLineVisible(int line);
    const CCustomSetupEntry* GetEntry(int line) const;
    bool IsModified() const { return m_modified; }
    bool IsAllDefault() const { return m_allDefault; }

    void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) override;
    // What a screen reader reads of a line: the name it draws, and whether the menu lists it.
    QString GetLineText(int index) const override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void DeleteLinesAndEntries();
    void DeselectCategoryLines();

    std::int16_t m_lastFirstSelected = -1;
    bool m_modified = false;
    bool m_allDefault = true;
    QPixmap m_markIcon;
    ICustomSetupListOwner* m_owner = nullptr;
    std::vector<CCustomSetupEntry> m_entries;
};
