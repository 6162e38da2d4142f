#include "ui/browser/InfoLists.h"

#include <algorithm>
#include <cmath>

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "core/DiagnosticTexts.h"
#include "core/PathHelpers.h"
#include "platform/StringConversions.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/RawImageFile.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGeometry.h"

namespace {

constexpr int kInfoListOpenMarkBitmap = 136;
constexpr int kInfoListCurrentIcon = 164;
constexpr int kInfoListNameLeft = 36;
constexpr int kInfoListNameRight = 139;
constexpr int kInfoListDateLeft = 143;
constexpr int kInfoListDateMinWidth = 132;
constexpr int kInfoListTextFlags = Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine;

QColor InfoListColor(std::uint32_t bgr) {
    return QColor(static_cast<int>(bgr & 0xFF), static_cast<int>(bgr >> 8 & 0xFF), static_cast<int>(bgr >> 16 & 0xFF));
}

// The prepared colours of a line: selected lines get the highlight, others the list's
// background; the painter's pen is the text colour.
QColor PrepareInfoListLine(QPainter& painter, const QRect& rect, bool selected) {
    COwnerDrawItem item;
    item.rect = CRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    item.selected = selected;
    item.drawEntire = false;
    QColor oldBackground, oldText;
    QColor fill = InfoListColor(kInfoListBackground);
    PrepareOwnerDrawColors(&painter, item, oldBackground, oldText, fill);
    return fill;
}

void FinishInfoListLine(QPainter& painter, const QRect& rect, bool selected) {
    COwnerDrawItem item;
    item.rect = CRect(rect.left(), rect.top(), rect.right() + 1, rect.bottom() + 1);
    item.selected = selected;
    DrawSelectionFrame(&painter, item);
}

QString ElidedInfoText(const QPainter& painter, const QString& text, int width) {
    return painter.fontMetrics().elidedText(text, Qt::ElideMiddle, std::max(width, 0));
}

bool InfoListCtrlHeld(const QKeyEvent* event) {
    return (event->modifiers() & Qt::ControlModifier) != 0;
}

} // namespace

std::string SettingLineName(const CImageSetting& setting) {
    const std::string name = setting.GetName();
    if (!name.empty())
        return Utf16ToUtf8String(GetFileNameFromPath(Utf8StringToWide(name), false).c_str());
    if (!setting.GetInfo().empty())
        return setting.GetInfo();
    return "No name";
}

std::string SettingSizeText(double bytes) {
    const double megabytes = std::floor(bytes * (1.0 / 1048576.0) + 0.5);
    const long long shown = std::max(1LL, static_cast<long long>(std::max(megabytes, 0.0)));
    return std::to_string(shown) + " MB";
}

int ColorModeIconId(int colorMode) {
    switch (colorMode) {
    case 2:
    case 5:
        return 544;
    case 3:
        return 545;
    case 4:
        return 351;
    default:
        return 352;
    }
}

// ---- CKeywordList ----

CKeywordList::CKeywordList(QWidget* parent) : CGenericListBox<std::string>(parent) {}

CKeywordList::~CKeywordList() = default;

int CKeywordList::AddKeyword(const std::string& keyword) {
    auto* item = new std::string(keyword);
    const int index = AddItem(item);
    if (index == LB_ERR || index == LB_ERRSPACE)
        delete item;
    return index;
}

std::vector<std::string> CKeywordList::GetKeywords() const {
    std::vector<std::string> keywords;
    for (int index = 0; index < GetCount(); ++index) {
        if (const std::string* keyword = GetItem(index))
            keywords.push_back(*keyword);
    }
    return keywords;
}

QString CKeywordList::GetKeywordText(int index) const {
    const std::string* keyword = GetItem(index);
    if (!keyword)
        return QString();
    // Bytes that do not decode show as replacement characters. A file's keywords are read
    // as the IPTC texts are stored (UTF-8 ones of older modify runs included).
    return m_bUtf8 ? QString::fromUtf8(keyword->data(), static_cast<qsizetype>(keyword->size()))
                   : QString::fromStdU16String(DecodeIPTCText(*keyword));
}

void CKeywordList::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) {
    PrepareInfoListLine(painter, rect, selected);
    if (GetItem(index)) {
        const QRect textRect(rect.left() + 4, rect.top() + 2, rect.width() - 4, 16);
        const QString text = GetKeywordText(index);
        painter.drawText(textRect, kInfoListTextFlags, ElidedInfoText(painter, text, textRect.width()));
    }
    FinishInfoListLine(painter, rect, selected);
}

void CKeywordList::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = InfoListCtrlHeld(event);
    switch (event->key()) {
    case Qt::Key_A:
        if (ctrl)
            selectAll();
        return; // A without Ctrl is swallowed
    case Qt::Key_Q:
        if (ctrl && m_pOwner) {
            m_pOwner->HandleQuitKey();
            return;
        }
        break;
    case Qt::Key_W:
        if (ctrl && m_pOwner) {
            m_pOwner->PostCloseWindow();
            return;
        }
        break;
    default:
        break;
    }
    CGenericListBox<std::string>::keyPressEvent(event);
}

void CKeywordList::mousePressEvent(QMouseEvent* event) {
    CGenericListBox<std::string>::mousePressEvent(event);
    if (event->button() == Qt::LeftButton && m_pOwner && GetFirstSelected() >= 0)
        m_pOwner->UpdateControlStates();
}

void CKeywordList::mouseDoubleClickEvent(QMouseEvent* event) {
    CGenericListBox<std::string>::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_pOwner && GetFirstSelected() >= 0)
        m_pOwner->UpdateControlStates();
}

// ---- CSettingsList ----

CSettingsList::CSettingsList(QWidget* parent) : CGenericListBox<CImageSetting>(parent) {
    m_openMark.LoadBitmap(kInfoListOpenMarkBitmap);
    m_iconRgb = LoadResourceIcon(352);
    m_iconGray = LoadResourceIcon(351);
    m_iconCmyk = LoadResourceIcon(544);
    m_iconLab = LoadResourceIcon(545);
    m_iconCurrent = LoadResourceIcon(kInfoListCurrentIcon);
}

CSettingsList::~CSettingsList() = default;

CRawImageFile* CSettingsList::File() const {
    return m_pOwner ? m_pOwner->GetInfoFile() : nullptr;
}

void CSettingsList::Refresh(bool force) {
    CRawImageFile* file = File();
    if (!file)
        return;
    const int settings = file->GetSettingCount();
    if (!force && GetCount() == settings)
        return;
    if (GetCount() > 0) {
        DetachAllItems();
        ClearLines();
    }
    for (int index = 0; index < settings; ++index)
        AddItem(nullptr);
    viewport()->update();
}

void CSettingsList::SelectSetting(int line) {
    CRawImageFile* file = File();
    CImageSetting* setting = file ? file->GetSetting(line) : nullptr;
    if (!setting || setting->GetMark() != 0)
        return;
    setting->SetMark(1);
    if (QListWidgetItem* entry = item(line))
        entry->setSelected(true);
}

void CSettingsList::InvalidateLine(int line) {
    if (line >= GetCount() || line < 0) {
        viewport()->update();
        return;
    }
    viewport()->update(visualItemRect(item(line)));
}

bool CSettingsList::IsLineOutOfView(int line) {
    const int top = GetTopIndex();
    const int lineHeight = std::max(MeasureItem(0), 1);
    return line < top || line > top + viewport()->height() / lineHeight - 1;
}

void CSettingsList::ScrollLineIntoView(int line) {
    if (!IsLineOutOfView(line))
        return;
    const int top = GetTopIndex();
    const int lineHeight = std::max(MeasureItem(0), 1);
    int shown = viewport()->height() / lineHeight;
    if (shown > 0)
        --shown;
    if (top + shown < line)
        line = std::max(line - shown, 0);
    SetTopIndex(line);
}

void CSettingsList::SelectAndShowLine(int line) {
    if (QListWidgetItem* entry = item(line))
        entry->setSelected(true);
    ScrollLineIntoView(line);
}

void CSettingsList::SyncSelectionMarks() {
    CRawImageFile* file = File();
    if (!file)
        return;
    for (int line = 0; line < GetCount(); ++line) {
        if (CImageSetting* setting = file->GetSetting(line))
            setting->SetMark(IsSelected(line) ? 1 : 0);
    }
}

int CSettingsList::MeasureItem(int index) const {
    (void)index;
    return kLineHeight;
}

void CSettingsList::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) {
    const QColor fill = PrepareInfoListLine(painter, rect, selected);
    CRawImageFile* file = File();
    CImageSetting* setting = file && index < file->GetSettingCount() ? file->GetSetting(index) : nullptr;
    if (!setting) {
        painter.fillRect(rect, fill);
        return;
    }
    if (index == file->GetCurrentSettingIndex() && !m_iconCurrent.isNull())
        painter.drawPixmap(QRect(rect.left(), rect.top() + 1, 16, 16), m_iconCurrent);
    if (m_openMark.IsLoaded() && m_pOwner && m_pOwner->GetOpenSettingIndex() == index)
        DrawTransparentBitmap(painter, m_openMark.GetPixmap(), 16, rect.top() + 1, kMaskedBitmapKey);

    const QRect nameRect(rect.left() + kInfoListNameLeft, rect.top(), kInfoListNameRight - kInfoListNameLeft,
                         rect.height());
    const QString name = QString::fromStdString(SettingLineName(*setting));
    painter.drawText(nameRect, kInfoListTextFlags, ElidedInfoText(painter, name, nameRect.width()));

    const QString date = QString::fromStdU16String(FormatDateTime(setting->GetCreated()));
    const QRect dateRect(rect.left() + kInfoListDateLeft, rect.top(), rect.right() - rect.left() - kInfoListDateLeft,
                         rect.height());
    painter.drawText(dateRect, kInfoListTextFlags, date);

    const int colorMode = setting->GetImageCorrection() ? setting->GetImageCorrection()->m_mode : 0;
    const QPixmap* icon = nullptr;
    switch (ColorModeIconId(colorMode)) {
    case 544: icon = &m_iconCmyk; break;
    case 545: icon = &m_iconLab; break;
    case 351: icon = &m_iconGray; break;
    default: icon = &m_iconRgb; break;
    }
    const int iconLeft =
        rect.left() + kInfoListDateLeft + std::max(painter.fontMetrics().horizontalAdvance(date), kInfoListDateMinWidth);
    if (!icon->isNull())
        painter.drawPixmap(QRect(iconLeft, rect.top() + 5, 21, 7), *icon);

    const double bytes = file->EstimateOutputSize(setting->GetImageDescription(), colorMode);
    const QString size = QString::fromStdString(SettingSizeText(bytes));
    const QRect sizeRect(rect.left(), rect.top(), rect.width() - 4, rect.height());
    painter.drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, size);

    FinishInfoListLine(painter, rect, selected);
}

QString CSettingsList::GetLineText(int index) const {
    CRawImageFile* file = File();
    CImageSetting* setting = file && index >= 0 && index < file->GetSettingCount() ? file->GetSetting(index) : nullptr;
    if (!setting)
        return QString();
    const int colorMode = setting->GetImageCorrection() ? setting->GetImageCorrection()->m_mode : 0;
    QString text = QString::fromStdString(SettingLineName(*setting)) + QStringLiteral(", ") +
                   QString::fromStdU16String(FormatDateTime(setting->GetCreated())) + QStringLiteral(", ") +
                   QString::fromStdString(
                       SettingSizeText(file->EstimateOutputSize(setting->GetImageDescription(), colorMode)));
    if (index == file->GetCurrentSettingIndex())
        text += QStringLiteral(", current");
    return text;
}

void CSettingsList::keyPressEvent(QKeyEvent* event) {
    const bool ctrl = InfoListCtrlHeld(event);
    IInfoListOwner* owner = m_pOwner;
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Delete:
        if (owner && GetFirstSelected() >= 0) {
            owner->DeleteSelectedSettings();
            owner->UpdateControlStates();
        }
        return;
    case Qt::Key_Plus:
    case Qt::Key_Enter:
        if (owner)
            owner->LoadSelectedSetting(GetFirstSelected());
        return;
    case Qt::Key_Up:
    case Qt::Key_Down:
        CGenericListBox<CImageSetting>::keyPressEvent(event);
        SyncSelectionMarks();
        if (owner)
            owner->UpdateControlStates();
        return;
    case Qt::Key_A:
        if (ctrl) {
            if (CRawImageFile* file = File()) {
                for (int line = 0; line < GetCount(); ++line) {
                    CImageSetting* setting = file->GetSetting(line);
                    if (setting && setting->GetMark() == 0) {
                        setting->SetMark(1);
                        item(line)->setSelected(true);
                    }
                }
            }
            if (owner)
                owner->UpdateControlStates();
        }
        return;
    case Qt::Key_M:
        if (owner)
            owner->MakeSelectedSettingCurrent();
        return;
    case Qt::Key_Q:
        if (ctrl && owner) {
            owner->HandleQuitKey();
            return;
        }
        break;
    case Qt::Key_W:
        if (ctrl && owner) {
            owner->PostCloseWindow();
            return;
        }
        break;
    case Qt::Key_F10:
        if (owner)
            owner->TogglePage();
        return;
    default:
        break;
    }
    CGenericListBox<CImageSetting>::keyPressEvent(event);
}

void CSettingsList::mousePressEvent(QMouseEvent* event) {
    CGenericListBox<CImageSetting>::mousePressEvent(event);
    if (event->button() != Qt::LeftButton)
        return;
    SyncSelectionMarks();
    if (m_pOwner)
        m_pOwner->UpdateControlStates();
}

void CSettingsList::mouseDoubleClickEvent(QMouseEvent* event) {
    CGenericListBox<CImageSetting>::mouseDoubleClickEvent(event);
    if (event->button() == Qt::LeftButton && m_pOwner && GetFirstSelected() >= 0) {
        m_pOwner->LoadSelectedSetting(-1);
        m_pOwner->UpdateControlStates();
    }
}
