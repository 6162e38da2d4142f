#include "ui/frame/DomainComboBoxes.h"

#include <QPainter>
#include <QVariant>

#include "color/ProfileFiles.h"
#include "core/ResourceText.h"
#include "ui/frame/MirrorMenu.h"

namespace {

// The item role that holds a note's address.
constexpr int kComboNoteRole = Qt::UserRole + 0x4E;
const QString kSetupHeadingMarker = QStringLiteral("<D!>===");
const QColor kDomainGrey(150, 150, 150);

int g_liveComboNotes = 0;

QString gSaveSetupCaption;
QString gNewSetupCaption;
QString gDeleteSetupCaption;

const QString& FillCaption(QString& caption, const char* english, unsigned id) {
    if (caption.isEmpty())
        caption = QString::fromStdU16String(LoadResourceText(english, id));
    return caption;
}

QString* NoteAt(const QComboBox* box, int position) {
    const QVariant data = box->itemData(position, kComboNoteRole);
    return data.isValid() ? reinterpret_cast<QString*>(data.value<quintptr>()) : nullptr;
}

bool IsSelectedCaption(const QComboBox* box, const QString& caption) {
    const int selection = box->currentIndex();
    if (selection < 0)
        return false;
    const QString text = box->itemText(selection);
    return !text.isEmpty() && text.compare(caption, Qt::CaseInsensitive) == 0;
}

// The raw item text in grey on white: how separators draw as headings without a mirror.
void DrawSeparatorAsText(CSeparatorComboBox& box, CComboDrawItem& item) {
    item.painter->fillRect(box.GetTextRect(item), Qt::white);
    const QPen old = item.painter->pen();
    item.painter->setPen(kDomainGrey);
    item.state = ODS_GRAYED | ODS_DISABLED;
    box.DrawItemText(item);
    item.painter->setPen(old);
}

} // namespace

const QString& GetSaveSetupCaption() {
    return FillCaption(gSaveSetupCaption, "Save", 46064);
}

const QString& GetNewSetupCaption() {
    return FillCaption(gNewSetupCaption, "New setup...", 41914);
}

const QString& GetDeleteSetupCaption() {
    return FillCaption(gDeleteSetupCaption, "Delete setup...", 41915);
}

// --- Frame box ---

CFrameComboBox::CFrameComboBox(QWidget* parent) : CThemeComboBox(kComboSeparatorMarker, parent) {}

CFrameComboBox::~CFrameComboBox() = default;

bool CFrameComboBox::IsFirstEntryMarked() {
    m_bFirstEntryMarked = m_bFirstEntryMode && count() > 0 && currentIndex() == 0;
    return m_bFirstEntryMarked;
}

bool CFrameComboBox::SetFirstEntryMode(bool on) {
    m_bFirstEntryMode = on;
    if (m_Menu)
        m_Menu->m_bImageColumn = on;
    update();
    return IsFirstEntryMarked();
}

// --- Setup box ---

CSetupComboBox::CSetupComboBox(QWidget* parent) : CFrameComboBox(parent) {}

CSetupComboBox::~CSetupComboBox() = default;

bool CSetupComboBox::IsSeparatorText(const QString& text, int, bool& keepAsText) const {
    if (text.isEmpty())
        return false;
    if (text.contains(kSetupHeadingMarker)) {
        keepAsText = true;
        return true;
    }
    return text.compare(kComboSeparatorMarker, Qt::CaseInsensitive) == 0;
}

void CSetupComboBox::DrawSeparator(CComboDrawItem& item) {
    if (itemText(item.itemId).compare(kComboSeparatorMarker, Qt::CaseInsensitive) == 0)
        CThemeComboBox::DrawSeparator(item);
    else
        DrawSeparatorAsText(*this, item);
}

QSize CSetupComboBox::MeasureItem(int) const {
    return {};
}

bool CSetupComboBox::IsSaveSelected() const {
    return IsSelectedCaption(this, GetSaveSetupCaption());
}

bool CSetupComboBox::IsNewSetupSelected() const {
    return IsSelectedCaption(this, GetNewSetupCaption());
}

bool CSetupComboBox::IsDeleteSetupSelected() const {
    return IsSelectedCaption(this, GetDeleteSetupCaption());
}

// --- Optimise box ---

COptimizeComboBox::COptimizeComboBox(QWidget* parent) : CThemeComboBox(kComboSeparatorMarker, parent) {}

COptimizeComboBox::~COptimizeComboBox() = default;

void COptimizeComboBox::DrawSeparator(CComboDrawItem& item) {
    DrawSeparatorAsText(*this, item);
}

// --- Colour profile box ---

CColorProfileComboBox::CColorProfileComboBox(QWidget* parent)
    : CThemeComboBox(kComboSeparatorMarker, parent) {}

CColorProfileComboBox::~CColorProfileComboBox() {
    FreeComboItemStrings(this);
}

void CColorProfileComboBox::ResetContent() {
    FreeComboItemStrings(this);
    CThemeComboBox::ResetContent();
}

int CColorProfileComboBox::DeleteItem(int position) {
    if (position >= 0 && position < count()) {
        if (QString* note = NoteAt(this, position)) {
            delete note;
            --g_liveComboNotes;
        }
    }
    return CThemeComboBox::DeleteItem(position);
}

QString CColorProfileComboBox::FilterItemText(const QString& text, int index) const {
    const QString* note = GetComboItemNote(this, index);
    return note ? text + QStringLiteral("  (") + *note + QStringLiteral(")") : text;
}

bool CColorProfileComboBox::ForcesToolTip(const QString&, int index) const {
    return GetComboItemNote(this, index) != nullptr;
}

// --- Notes ---

void SetComboItemNote(QComboBox* box, int position, const QString& note) {
    if (!box || position < 0 || position >= box->count())
        return;
    if (QString* old = NoteAt(box, position)) {
        delete old;
        --g_liveComboNotes;
    }
    auto* text = new QString(note);
    ++g_liveComboNotes;
    box->setItemData(position, QVariant::fromValue(reinterpret_cast<quintptr>(text)), kComboNoteRole);
}

const QString* GetComboItemNote(const QComboBox* box, int position) {
    if (!box || position < 0 || position >= box->count())
        return nullptr;
    return NoteAt(box, position);
}

void FreeComboItemStrings(QComboBox* box) {
    if (!box)
        return;
    for (int i = 0; i < box->count(); ++i) {
        if (QString* note = NoteAt(box, i)) {
            delete note;
            --g_liveComboNotes;
        }
        box->setItemData(i, QVariant(), kComboNoteRole);
    }
}

int GetLiveComboItemNoteCount() {
    return g_liveComboNotes;
}

namespace {

constexpr int kProfileImage = 491;

} // namespace

int AddProfileToCombo(const CProfileListItem& item, CColorProfileComboBox* combo, bool* separator) {
    if (combo == nullptr || item.text.empty())
        return -1;
    if (separator != nullptr && *separator) {
        combo->AddItem(kComboSeparatorMarker);
        *separator = false;
    }
    const int position = combo->AddItem(QString::fromStdString(item.text), kProfileImage);
    SetComboItemNote(combo, position, QString::fromStdString(item.fileName));
    return position;
}

void FillInputProfileCombo(CColorProfileComboBox* combo) {
    if (combo == nullptr)
        return;
    for (const CProfileListItem& item : GetInputProfileItems())
        AddProfileToCombo(item, combo, nullptr);
}

void FillProfileCombos(CColorProfileComboBox* input, CColorProfileComboBox* rgb, CColorProfileComboBox* cmyk,
                       CColorProfileComboBox* grey, bool separators[4], bool clearFirst, bool addNone) {
    CColorProfileComboBox* combos[4] = {input, rgb, cmyk, grey};
    for (CColorProfileComboBox* combo : combos) {
        if (combo == nullptr)
            continue;
        if (clearFirst)
            combo->ResetContent();
        if (addNone)
            combo->AddItem(QString::fromStdString(GetNoneProfileText()));
    }
    const std::vector<std::vector<CProfileListItem>> lists = GetProfileListItems(false);
    for (std::size_t kind = 0; kind < 4 && kind < lists.size(); ++kind)
        for (const CProfileListItem& item : lists[kind])
            AddProfileToCombo(item, combos[kind], separators != nullptr ? &separators[kind] : nullptr);
}
