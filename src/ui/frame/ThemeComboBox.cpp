#include "ui/frame/ThemeComboBox.h"

#include <algorithm>

#include <QAbstractItemView>
#include <QApplication>
#include <QBitmap>
#include <QComboBox>
#include <QThread>

#include "core/LanguageCodePage.h"
#include "core/ResourceText.h"
#include "ui/frame/MirrorMenu.h"
#include "ui/kit/ResourceImages.h"

namespace {

// Every live themed box, in order of construction; user-interface thread only.
std::vector<CThemeComboBox*> gThemeComboBoxes;
// Set while any box rebuilds its mirror: rebuilding is not re-entrant across boxes.
bool g_themeRebuildRunning = false;

// The extra width of the dropped list for the image column.
constexpr int kThemeImageColumnWidth = 56;
// Sizes of an entry image made from a bitmap or from an icon.
constexpr int kThemeBitmapSize = 32;
constexpr int kThemeIconWidth = 16;
constexpr int kThemeIconHeight = 15;
constexpr unsigned kThemeCheckedFlag = 0x8;

bool IsOnThemeUiThread() {
    return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread();
}

// The string of that number when the language pack or the table has it.
bool FindThemeString(int id, QString& text) {
    if (id < 0)
        return false;
    const auto table = GetResourceStringTable();
    std::u16string found;
    if (!table || !table->Find(static_cast<unsigned>(id), found))
        return false;
    text = QString::fromStdU16String(found);
    return true;
}

QPixmap LoadEntryImage(int imageId) {
    if (imageId == -1)
        return {};
    QPixmap bitmap = LoadResourceBitmap(QString::number(imageId));
    if (!bitmap.isNull()) {
        bitmap = bitmap.scaled(kThemeBitmapSize, kThemeBitmapSize);
        bitmap.setMask(bitmap.createMaskFromColor(QColor(255, 0, 255)));
        return bitmap;
    }
    const QPixmap icon = LoadResourceIcon(imageId);
    if (!icon.isNull())
        return icon.scaled(kThemeIconWidth, kThemeIconHeight);
    return {};
}

CThemeComboBox* AsThemeBox(QComboBox* box) {
    return dynamic_cast<CThemeComboBox*>(box);
}

} // namespace

const std::vector<CThemeComboBox*>& GetThemeComboBoxes() {
    return gThemeComboBoxes;
}

CThemeComboBox::CThemeComboBox(const QString& separator, QWidget* parent)
    : CSeparatorComboBox(separator, parent), m_Menu(std::make_unique<CMirrorMenu>()) {
    m_bMenuCreated = true;
    m_Menu->m_bOwnedByCombo = true;
    m_Menu->m_pOwner = this;
    m_Menu->m_bImageColumn = false;
    m_Menu->m_bShortcutColumn = true;
    m_bMenuInSync = false;
    gThemeComboBoxes.push_back(this);
}

CThemeComboBox::~CThemeComboBox() {
    gThemeComboBoxes.erase(std::remove(gThemeComboBoxes.begin(), gThemeComboBoxes.end(), this),
                            gThemeComboBoxes.end());
    OnDestroy();
}

void CThemeComboBox::OnDestroy() {
    if (m_Menu)
        m_Menu->m_pOwner = nullptr;
    m_Menu.reset();
}

void CThemeComboBox::ResetContent() {
    clear();
    if (m_Menu) {
        m_Menu->DeleteAll();
        m_bMenuInSync = false;
    }
}

CMirrorEntry CThemeComboBox::PrepareEntry(const QString& text, int position) const {
    CMirrorEntry entry;
    entry.text = text;
    bool keepAsText = false;
    if (IsSeparatorText(text, position, keepAsText) && !keepAsText) {
        entry.separator = true;
        entry.text.clear();
    }
    if (IsDisabledText(text, position)) {
        entry.grayed = true;
        entry.text.remove(kDisabledItemMarker);
    }
    entry.id = position;
    return entry;
}

int CThemeComboBox::AddItem(const QString& text, int imageId) {
    addItem(text);
    const int position = count() - 1;
    if (!m_Menu)
        return -1;
    CMirrorEntry entry = PrepareEntry(text, position);
    entry.image = LoadEntryImage(imageId);
    m_Menu->Append(std::move(entry));
    m_bMenuInSync = true;
    return position;
}

bool CThemeComboBox::RebuildMenu(int firstStringId) {
    if (!IsOnThemeUiThread() || g_themeRebuildRunning)
        return false;
    if (!m_Menu) {
        m_bMenuInSync = false;
        return false;
    }
    g_themeRebuildRunning = true;
    if (firstStringId != -1)
        m_nFirstStringId = firstStringId;
    m_Menu->DeleteAll();
    bool success = true;
    if (count() > 0) {
        for (int position = 0; position < count(); ++position) {
            QString display = itemText(position);
            QString resource;
            if (m_nFirstStringId != -1 && FindThemeString(m_nFirstStringId + position, resource))
                display = resource;
            // The list text decides separator and grey; the entry shows the display text.
            CMirrorEntry entry = PrepareEntry(itemText(position), position);
            if (!entry.separator) {
                entry.text = display;
                if (entry.grayed)
                    entry.text.remove(kDisabledItemMarker);
            }
            m_Menu->Append(std::move(entry));
        }
    } else if (m_nFirstStringId != -1) {
        QString text;
        for (int id = m_nFirstStringId; FindThemeString(id, text) && text != QLatin1String("-1"); ++id) {
            bool keepAsText = false;
            const bool separator = IsSeparatorText(text, count(), keepAsText) && !keepAsText;
            QString added = separator ? m_sSeparator : text;
            if (!separator)
                added.remove(kDisabledItemMarker);
            if (AddItem(added, -1) == -1) {
                success = false;
                break;
            }
        }
    }
    m_bMenuInSync = success;
    g_themeRebuildRunning = false;
    return success;
}

int CThemeComboBox::SetItemText(int position, const QString& text) {
    if (position >= 0 && position < count())
        ReplaceItemText(position, text);
    if (!m_Menu)
        return 0;
    QString entryText = text;
    if (IsDisabledText(text, position))
        entryText.remove(kDisabledItemMarker);
    return m_Menu->Rename(position, entryText) ? 1 : 0;
}

void CThemeComboBox::SetItemImages(const std::map<int, int>& images) {
    if (!m_Menu || count() == 0 || images.empty())
        return;
    const int selection = std::max(currentIndex(), 0);
    QStringList texts;
    for (int i = 0; i < count(); ++i)
        texts << itemText(i);
    BeforeRefill();
    ResetContent();
    for (int i = 0; i < texts.size(); ++i) {
        const auto image = images.find(i);
        AddItem(texts[i], image == images.end() ? -1 : image->second);
    }
    SendSetCurSel(selection);
    m_nLastValidSel = selection;
}

void CThemeComboBox::ApplyLanguageCodePage() {
    const int codePage = GetLanguageCodePage();
    if (codePage == -1)
        return;
    if (m_bCodePageApplied || m_bMenuInSync) {
        // The texts are right already: the program added them, or they were repaired.
        m_bCodePageApplied = true;
        m_bMenuInSync = true;
        return;
    }
    m_bCodePageApplied = ApplyCodePageToComboBox(this, static_cast<unsigned>(codePage)) != 0;
    if (m_Menu)
        m_bMenuInSync = m_Menu->GetCount() > 0;
}

void RedrawThemedComboBoxes() {
    if (!IsOnThemeUiThread())
        return;
    // A copy: a repaint may build or destroy boxes.
    const std::vector<CThemeComboBox*> boxes = gThemeComboBoxes;
    for (CThemeComboBox* box : boxes) {
        if (std::find(gThemeComboBoxes.begin(), gThemeComboBoxes.end(), box) == gThemeComboBoxes.end() ||
            !box->isVisible())
            continue;
        box->ClearCodePageApplied();
        box->ApplyLanguageCodePage();
        box->update();
    }
}

bool CThemeComboBox::SetItemId(int item, int id, unsigned flags) {
    CMirrorEntry* entry = m_Menu ? m_Menu->Find(item, flags) : nullptr;
    if (!entry)
        return false;
    entry->id = id;
    return true;
}

int CThemeComboBox::GetItemId(int item, unsigned flags) const {
    const CMirrorEntry* entry = m_Menu ? m_Menu->Find(item, flags) : nullptr;
    return entry ? entry->id : -1;
}

int CThemeComboBox::CheckMenuItem(int item, unsigned flags) {
    CMirrorEntry* entry = m_Menu ? m_Menu->Find(item, flags & kComboByPosition) : nullptr;
    if (!entry)
        return -1;
    const int former = entry->checked ? static_cast<int>(kThemeCheckedFlag) : 0;
    entry->checked = (flags & kThemeCheckedFlag) != 0;
    update();
    return former;
}

bool CThemeComboBox::IsFirstEntryMarked() {
    return m_bFirstEntryMarked;
}

void CThemeComboBox::UpdateEntryGrayed(int position, bool grayed) {
    if (CMirrorEntry* entry = m_Menu ? m_Menu->Find(position, kComboByPosition) : nullptr)
        entry->grayed = grayed;
}

bool CThemeComboBox::EnableItem(int position) {
    const bool result = CSeparatorComboBox::EnableItem(position);
    UpdateEntryGrayed(position, !result);
    return result;
}

bool CThemeComboBox::DisableItem(int position) {
    const bool result = CSeparatorComboBox::DisableItem(position);
    UpdateEntryGrayed(position, result);
    return result;
}

bool CThemeComboBox::SetItemEnabled(int position, bool enable) {
    const bool result = CSeparatorComboBox::SetItemEnabled(position, enable);
    UpdateEntryGrayed(position, !enable);
    return result;
}

int CThemeComboBox::DeleteItem(int position) {
    const int result = CSeparatorComboBox::DeleteItem(position);
    if (m_Menu && position >= 0 && position < m_Menu->GetCount() && !m_Menu->DeleteAt(position))
        return -1;
    return result;
}

bool CThemeComboBox::AfterMove(bool moved) {
    if (!moved || !m_Menu)
        return moved;
    const int selection = currentIndex();
    if (selection < 0 || selection >= m_Menu->GetCount())
        return false;
    m_Menu->m_nDefaultItem = selection;
    return true;
}

bool CThemeComboBox::SelectPreviousSelectable() {
    return AfterMove(CSeparatorComboBox::SelectPreviousSelectable());
}

bool CThemeComboBox::SelectFirstSelectable() {
    return AfterMove(CSeparatorComboBox::SelectFirstSelectable());
}

bool CThemeComboBox::SelectLastSelectable() {
    return AfterMove(CSeparatorComboBox::SelectLastSelectable());
}

bool CThemeComboBox::SelectNextSelectable() {
    return AfterMove(CSeparatorComboBox::SelectNextSelectable());
}

int CThemeComboBox::GetIdFromIndex(int position) const {
    if (!m_Menu)
        return position;
    const CMirrorEntry* entry = position == -1 ? nullptr : m_Menu->Find(position, kComboByPosition);
    return entry ? entry->id : -1;
}

int CThemeComboBox::GetIndexFromId(int id) const {
    return m_Menu ? m_Menu->FindPositionOfId(id) : id;
}

int CThemeComboBox::GetIndexOf(int value, unsigned flags) const {
    if (!m_Menu || flags == kComboByPosition)
        return value;
    if (flags != 0)
        return -1;
    return GetIndexFromId(value);
}

int CThemeComboBox::GetIdOf(int position, unsigned flags) const {
    if (!m_Menu || flags == 0)
        return position;
    if (!(flags & kComboByPosition))
        return -1;
    return GetIdFromIndex(position);
}

int CThemeComboBox::GetMaxItemWidth(int* widestIndex) {
    m_bHideSelection = false;
    if (m_Menu) {
        m_Menu->m_bShortcutColumn = false;
        repaint();
        m_Menu->m_bImageColumn = true;
        m_Menu->m_bShortcutColumn = true;
    }
    int width = CSeparatorComboBox::GetMaxItemWidth(widestIndex);
    if (m_Menu && m_Menu->m_bImageColumn)
        width += kThemeImageColumnWidth;
    return width;
}

int CThemeComboBox::GetToolTipIndent() {
    return IsFirstEntryMarked() && m_Menu ? m_Menu->GetTextOffset() : 0;
}

QString CThemeComboBox::GetDisplayText(int position) const {
    const CMirrorEntry* entry = m_Menu && m_bMenuInSync ? m_Menu->Find(position, kComboByPosition) : nullptr;
    return entry ? entry->text : CSeparatorComboBox::GetDisplayText(position);
}

void CThemeComboBox::DrawItem(CComboDrawItem& item) {
    if (!item.painter || item.itemId < 0)
        return;
    if (!m_Menu) {
        CSeparatorComboBox::DrawItem(item);
        return;
    }
    if (count() == 0)
        return;
    if (item.itemId == currentIndex())
        NoteSelectionDrawn((item.state & ODS_SELECTED) != 0);
    if (!m_bMenuInSync)
        RebuildMenu(-1);
    const bool imageColumn = m_Menu->m_bImageColumn;
    const bool shortcutColumn = m_Menu->m_bShortcutColumn;
    const unsigned state = item.state;
    const void* data = item.data;
    const bool dropped = view()->isVisible();
    const bool faceWhileDropped = dropped && (item.state & ODS_COMBOBOXEDIT);
    if (faceWhileDropped) {
        m_Menu->m_bImageColumn = IsFirstEntryMarked();
        m_Menu->m_bShortcutColumn = false;
    }
    const CMirrorEntry* entry = m_Menu->Find(item.itemId, kComboByPosition);
    if (!entry) {
        CSeparatorComboBox::DrawItem(item);
    } else {
        item.data = entry;
        if (m_bHideSelection)
            item.state &= ~ODS_SELECTED;
        item.state = entry->grayed ? item.state | ODS_GRAYED : item.state & ~ODS_GRAYED;
        item.state = entry->checked ? item.state | ODS_CHECKED : item.state & ~ODS_CHECKED;
        if (!dropped)
            item.state &= ~ODS_SELECTED;
        if (!faceWhileDropped)
            m_Menu->m_bImageColumn = dropped || IsFirstEntryMarked();
        m_Menu->DrawEntry(item, *entry);
        m_LastDrawItem = item;
        m_LastDrawItem.painter = nullptr;
    }
    item.data = data;
    item.state = state;
    m_Menu->m_bImageColumn = imageColumn;
    m_Menu->m_bShortcutColumn = shortcutColumn;
}

void CThemeComboBox::hidePopup() {
    CSeparatorComboBox::hidePopup();
    OnCloseUp();
}

void CThemeComboBox::OnCloseUp() {
    if (currentIndex() < 0 || !m_Menu)
        return;
    if (!m_Menu->m_bImageColumn && !(m_LastDrawItem.state & ODS_SELECTED) && !m_Menu->m_bShortcutColumn)
        return;
    m_bHideSelection = true;
    m_Menu->m_bImageColumn = IsFirstEntryMarked();
    m_Menu->m_bShortcutColumn = false;
    repaint();
}

// --- Scope guard and helpers ---

CSyncThemeComboBox::CSyncThemeComboBox(QComboBox* combo) : m_bArmed(true), m_pCombo(combo) {}

CSyncThemeComboBox::~CSyncThemeComboBox() {
    m_bArmed = false;
    if (CThemeComboBox* box = AsThemeBox(m_pCombo))
        box->RebuildMenu(box->GetFirstStringId());
}

void ResetComboBox(QComboBox* box) {
    if (!box)
        return;
    if (CThemeComboBox* themed = AsThemeBox(box))
        themed->ResetContent();
    else
        box->clear();
}

int AddComboSeparator(QComboBox* box, const QString& text) {
    if (!box)
        return -1;
    if (CThemeComboBox* themed = AsThemeBox(box))
        return themed->AddItem(text.isEmpty() ? themed->GetSeparator() : text, -1);
    box->addItem(QString());
    return box->count() - 1;
}

int AddComboString(const QString& text, QComboBox* box) {
    if (!box)
        return -1;
    if (CThemeComboBox* themed = AsThemeBox(box))
        return themed->AddItem(text, -1);
    box->addItem(text);
    return box->count() - 1;
}

bool DisableComboItem(QComboBox* box, int position) {
    if (CThemeComboBox* themed = AsThemeBox(box))
        return themed->DisableItem(themed->GetIndexOf(position, kComboByPosition));
    if (auto* separator = dynamic_cast<CSeparatorComboBox*>(box))
        return separator->DisableItem(position);
    return false;
}

bool SetComboItemId(QComboBox* box, int position, int id) {
    CThemeComboBox* themed = AsThemeBox(box);
    return themed && themed->SetItemId(position, id, kComboByPosition);
}
