// The thumbnail viewer's keys: arrows step and extend the selection over the grid, Home and
// End jump to the ends, Page Up and Down scroll a row, Return opens, Backspace and Delete
// delete, the digits set the approval level and A cycles it or (with Ctrl) selects all.
#include <algorithm>

#include <QScrollBar>

#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"
#include "ui/kit/DialogHelpers.h"

namespace {
constexpr unsigned kKeyBackspace = 0x08;
constexpr unsigned kKeyReturn = 0x0D;
constexpr unsigned kKeyPageUp = 0x21;
constexpr unsigned kKeyPageDown = 0x22;
constexpr unsigned kKeyEnd = 0x23;
constexpr unsigned kKeyHome = 0x24;
constexpr unsigned kKeyLeft = 0x25;
constexpr unsigned kKeyUp = 0x26;
constexpr unsigned kKeyRight = 0x27;
constexpr unsigned kKeyDown = 0x28;
constexpr unsigned kKeyDelete = 0x2E;
constexpr unsigned kKeyOne = 0x31;
constexpr unsigned kKeyThree = 0x33;
constexpr unsigned kKeyA = 0x41;
constexpr int kKeyDeleteButtonId = 1004;
} // namespace

bool CIconViewer::OnKeyDown(unsigned key, unsigned repeat, unsigned flags) {
    (void)repeat, (void)flags;
    const bool shift = IsShiftKeyDown();
    const bool ctrl = IsCtrlKeyDown();
    IIconViewerList* list = m_pThumbnailHandler;
    const int count = list ? list->GetImageCount() : 0;
    auto select = [&](int i, bool on) {
        if (list && i >= 0 && i < count) {
            list->SetSelected(i, on);
            InvalidateIcon(i, false);
        }
    };
    auto scrollTo = [&](int i) {
        int column = 0;
        int row = 0;
        GetCellPosition(i, column, row);
        if (column >= 1 && row >= 1)
            ScrollCellIntoView(column, row);
    };

    switch (key) {
    case kKeyBackspace:
    case kKeyDelete: {
        QWidget* parent = parentWidget();
        QWidget* button = parent ? GetDlgItem(parent, kKeyDeleteButtonId) : nullptr;
        if (button && button->isEnabled())
            DeleteSelected();
        break;
    }
    case kKeyReturn:
        OpenSelectedImage(false);
        return true;
    case kKeyPageUp:
    case kKeyPageDown: {
        const int step = m_nCellHeight + m_nGap;
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (key == kKeyPageUp ? -step : step));
        break;
    }
    case kKeyHome:
    case kKeyEnd: {
        if (count < 2)
            return true;
        const int t = key == kKeyHome ? 0 : count - 1;
        if (!shift && list->CountSelected() > 0) {
            const int first = GetFirstSelectedIndex();
            int column = 0;
            int row = 0;
            GetCellPosition(first, column, row);
            if (column >= 1 && row >= 1)
                select(first, false);
        }
        select(t, true);
        scrollTo(t);
        m_nAnchorIndex = t;
        break;
    }
    case kKeyLeft:
    case kKeyRight:
    case kKeyUp:
    case kKeyDown: {
        if (count < 2)
            return true;
        // The start image: the anchor, else the first selected image.
        int a = -1;
        if (m_nAnchorIndex < 0) {
            if (list->CountSelected() > 0)
                a = GetFirstSelectedIndex();
        } else if (m_nAnchorIndex < count) {
            a = m_nAnchorIndex;
        }
        if (a < 0) {
            m_nAnchorIndex = 0;
            select(0, true);
            break;
        }
        if (key == kKeyLeft || key == kKeyRight) {
            const bool left = key == kKeyLeft;
            int c = left ? a - 1 : a + 1;
            int t = 0;
            if (shift) {
                t = left ? GetLastSelectedIndex() : GetFirstSelectedIndex();
                if (a != t || a == m_nLastClickIndex)
                    t = left ? a - 1 : a + 1;
                if (left && t < 0) {
                    m_nAnchorIndex = 0;
                    break;
                }
                if (!left && t >= count) {
                    m_nAnchorIndex = count - 1;
                    break;
                }
                select(t, !list->IsSelected(t));
            } else {
                ClearSelectionNoUpdate();
                select(a, false);
                if (left && a == 0)
                    c = std::max(count - 1, 0);
                if (!left && a + 1 == count)
                    c = 0;
                m_nLastClickIndex = c;
                t = c;
                select(t, true);
            }
            scrollTo(t);
            InvalidateIcon(t, false);
            m_nAnchorIndex = c;
            break;
        }
        // Up and Down.
        const bool up = key == kKeyUp;
        if (!shift)
            ClearSelectionNoUpdate();
        int column = 0;
        int row = 0;
        GetCellPosition(a, column, row);
        if (column < 1 || row < 1)
            return true;
        int r = up ? row - 1 : row + 1;
        if (shift)
            r = up ? std::max(r, 1) : std::min(r, m_nRows);
        int t = (r - 1) * m_nColumns + column - 1;
        if (up && r == 0) {
            r = m_nRows;
            t = (m_nRows - 1) * m_nColumns + column - 1;
            if (t >= count && count > 1) {
                do {
                    --t;
                } while (t > 0 && t % m_nColumns != column - 1);
                r = t / m_nColumns + 1;
            }
        } else if (!up && (r > m_nRows || t >= count)) {
            r = 1;
            t = column - 1;
        }
        const int target = t;
        if (shift && list->IsSelected(t))
            t = a;
        if (r < 1 || (!up && t >= count))
            return true;
        if (!shift) {
            select(a, false);
            select(t, true);
        } else if (t >= 0 && t < count && m_nAnchorIndex != target) {
            select(t, !list->IsSelected(t));
        }
        ScrollCellIntoView(column, r);
        m_nAnchorIndex = target;
        return true;
    }
    case kKeyA:
        if (shift)
            return true;
        if (ctrl)
            SelectAll();
        else if (count > 0)
            SetSelectedMark(-1);
        break;
    default:
        if (key >= kKeyOne && key <= kKeyThree) {
            if (ctrl && shift)
                return false;
            if (count > 0)
                SetSelectedMark(static_cast<int>(key - kKeyOne));
            return true;
        }
        return false;
    }
    setFocus();
    return true;
}
