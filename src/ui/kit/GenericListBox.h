// CGenericListBox<T>: the program's owner-drawn list whose lines carry a pointer to an object
// of type T; the line texts stay empty and each list draws its lines itself (DrawItem, with
// the height of MeasureItem). Answers keep the list-box convention: LB_ERR (-1) for a failed
// line operation, else the remaining line count. In the owning use, deleting a line through
// the template deletes its object; the list's own destruction does not, so owners delete
// their items first. The line work lives in CListBoxLines, the template only adds the type.
// User-interface thread only.
#pragma once

#include <vector>

#include <QListWidget>
#include <QString>

class QPainter;

constexpr int LB_ERR = -1;
constexpr int LB_ERRSPACE = -2;

class CListBoxLines : public QListWidget {
public:
    explicit CListBoxLines(QWidget* parent = nullptr);
    ~CListBoxLines() override;

    // A new line with an empty text and no data; its index.
    int AddLine();
    // The line's data; null for an index out of range.
    void* GetLineData(int index) const;
    // LB_ERR for an index out of range, else 0.
    int SetLineData(int index, void* data);
    // Deletes the line (not its object): the remaining line count, or LB_ERR.
    virtual int DeleteLine(int index);
    int GetCount() const { return count(); }
    bool IsSelected(int index) const;
    // The first selected line, -1 when none.
    int GetFirstSelected() const;
    // Clears every line's data, from the last line to the first; stops on LB_ERR.
    int DetachAllItems();
    // Deletes every line (data cleared first) without deleting objects; stops on LB_ERR.
    int ClearLines();
    // Deletes the selected lines, from the last to the first, without their objects.
    int ClearSelectedLines();
    // Appends the index of every selected line in ascending order.
    void GetSelection(std::vector<int>& out) const;
    // Deselects every selected line.
    void ClearSelection();
    // Selects every given index that is below the line count; others are skipped.
    void SelectIndices(const std::vector<int>& indices);
    // The first line shown at the top (0 for an empty list) and scrolling to it.
    int GetTopIndex();
    void SetTopIndex(int index);
    // Lines that fit the visible height (at least 1), by the height of line 0.
    int GetVisibleLineCount();

    // Draws one line into its rectangle; nothing here (the lines have no text).
    virtual void DrawItem(QPainter& painter, const QRect& rect, int index, bool selected);
    // The height of a line; the style's default when not positive.
    virtual int MeasureItem(int index) const;
    // What a screen reader reads of a line: the texts DrawItem shows, in their order (the
    // lines' own texts stay empty). Empty here.
    virtual QString GetLineText(int index) const;

protected:
    // A new line (not yet in the list) whose accessible text GetLineText gives.
    static QListWidgetItem* NewLine(const QString& text = QString());
};

template <class T>
class CGenericListBox : public CListBoxLines {
public:
    explicit CGenericListBox(QWidget* parent = nullptr) : CListBoxLines(parent) {}

    // Adds a line carrying the item; the line's index.
    int AddItem(T* item) {
        const int index = AddLine();
        if (index != LB_ERR && index != LB_ERRSPACE)
            SetLineData(index, item);
        return index;
    }
    T* GetItem(int index) const { return static_cast<T*>(GetLineData(index)); }
    // Deletes the line and its object: the list's answer; 0 for an index past the end.
    int DeleteItem(int index) {
        if (index >= GetCount())
            return 0;
        delete GetItem(index);
        SetLineData(index, nullptr);
        return DeleteLine(index);
    }
    // DeleteItem on every selected line, from the last to the first; stops on LB_ERR.
    int DeleteSelectedItems() {
        int result = 0;
        for (int index = GetCount() - 1; index >= 0; --index) {
            if (IsSelected(index) && (result = DeleteItem(index)) == LB_ERR)
                break;
        }
        return result;
    }
    // Deletes the object of line 0, clears the line's data and deletes it, until the list is
    // empty; stops when a line cannot be deleted.
    void DeleteAll() {
        while (GetCount() > 0) {
            delete GetItem(0);
            SetLineData(0, nullptr);
            if (DeleteLine(0) == LB_ERR)
                break;
        }
    }
    // Deletes line 0 with its object until the list is empty or a deletion fails.
    int RemoveAllItems() {
        int result = 0;
        while (GetCount() > 0 && (result = DeleteItem(0)) != LB_ERR) {
        }
        return result;
    }
};
