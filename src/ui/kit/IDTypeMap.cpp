#include "ui/kit/IDTypeMap.h"

#include <QAbstractSlider>
#include <QSpinBox>
#include <QWidget>

#include "ui/kit/DialogHelpers.h"

CIDTypeMap::~CIDTypeMap() {
    m_map.clear();
}

void CIDTypeMap::OnItemValue(std::uint32_t, int, bool) {}

void CIDTypeMap::MapCode(std::uint32_t code, int id) {
    m_map[code] = id;
}

void CIDTypeMap::UnmapCode(std::uint32_t code) {
    if (!m_map.empty())
        m_map.erase(code);
}

int& CIDTypeMap::CodeSlot(std::uint32_t code) {
    return m_map[code];
}

int CIDTypeMap::ResolveId(std::uint32_t code) {
    // Unknown codes are not entered: nothing would ever read such an entry.
    auto it = m_map.find(code);
    if (it == m_map.end() || it->second == 0)
        return static_cast<int>(code);
    return it->second;
}

QWidget* CIDTypeMap::GetDlgItem(std::uint32_t code, QWidget* dialog) {
    return ::GetDlgItem(dialog, ResolveId(code));
}

void CIDTypeMap::SetItemText(std::uint32_t code, QWidget* dialog, const QString& text) {
    SetDlgItemTextSafe(dialog, ResolveId(code), text);
}

void CIDTypeMap::SetItemTextString(std::uint32_t code, QWidget* dialog, const QString& text) {
    if (QWidget* item = GetDlgItem(code, dialog))
        SetWindowTextOf(item, text);
}

void CIDTypeMap::SetItemTextUtf8(std::uint32_t code, QWidget* dialog, const std::string& text) {
    SetDlgItemTextUtf8(dialog, ResolveId(code), text);
}

QString CIDTypeMap::GetItemText(std::uint32_t code, QWidget* dialog) {
    return GetDlgItemTextString(dialog, ResolveId(code));
}

std::string CIDTypeMap::GetItemTextUtf8(std::uint32_t code, QWidget* dialog) {
    return GetDlgItemTextUtf8(dialog, ResolveId(code));
}

void CIDTypeMap::SetItemInt(std::uint32_t code, QWidget* dialog, int value) {
    SetDlgItemNumber(dialog, ResolveId(code), value);
}

void CIDTypeMap::SetItemIntText(std::uint32_t code, QWidget* dialog, int value) {
    SetDlgItemIntText(dialog, ResolveId(code), value);
}

int CIDTypeMap::GetItemInt(std::uint32_t code, QWidget* dialog) {
    return ::GetItemInt(dialog, ResolveId(code));
}

void CIDTypeMap::SetItemCheck(std::uint32_t code, QWidget* dialog, bool checked) {
    SetDlgItemCheck(dialog, ResolveId(code), checked);
}

bool CIDTypeMap::IsItemChecked(std::uint32_t code, QWidget* dialog) {
    return IsDlgItemChecked(dialog, ResolveId(code));
}

void CIDTypeMap::SetRoutItemText(const QString& text) {
    if (QWidget* item = GetDlgItem(MakeControlCode('r', 'o', 'u', 't'), m_owner))
        SetWindowTextOf(item, text);
}

bool CIDTypeMap::EnableItem(std::uint32_t code, QWidget* dialog, bool enable) {
    return EnableDlgItem(ResolveId(code), dialog, enable);
}

bool CIDTypeMap::IsItemEnabled(std::uint32_t code, QWidget* dialog) {
    return IsDlgItemEnabled(dialog, ResolveId(code));
}

int CIDTypeMap::ShowItem(std::uint32_t code, QWidget* dialog, bool show) {
    const int id = ResolveId(code);
    if (!dialog)
        return id;
    ShowDlgItem(id, dialog, show);
    return 0;
}

int CIDTypeMap::HideItem(std::uint32_t code, QWidget* dialog, bool hide) {
    const int id = ResolveId(code);
    if (!dialog)
        return id;
    HideDlgItem(id, dialog, hide);
    return 0;
}

QWidget* CIDTypeMap::SetItemFocus(std::uint32_t code, QWidget* dialog) {
    return SetDlgItemFocus(dialog, ResolveId(code));
}

void CIDTypeMap::FocusAndSelectItemText(std::uint32_t code, QWidget* dialog) {
    FocusAndSelectDlgItemText(ResolveId(code), dialog);
}

void CIDTypeMap::DeselectItemText(std::uint32_t code, QWidget* dialog) {
    DeselectDlgItemText(ResolveId(code), dialog);
}

CRect CIDTypeMap::GetItemClientRect(std::uint32_t code, QWidget* dialog) {
    return GetDlgItemClientRect(dialog, ResolveId(code));
}

CRect CIDTypeMap::GetItemWindowRect(std::uint32_t code, QWidget* dialog) {
    return GetDlgItemWindowRect(dialog, ResolveId(code));
}

void CIDTypeMap::FlashItem(std::uint32_t code, QWidget* dialog) {
    FlashDlgItem(dialog, ResolveId(code));
}

void CIDTypeMap::SetItemIcon(std::uint32_t code, QWidget* dialog, const QIcon& icon) {
    SetDlgItemIcon(ResolveId(code), dialog, icon);
}

bool CIDTypeMap::CallItemHook(std::uint32_t code, QWidget* dialog, int index, bool enable) {
    return EnableDlgComboEntry(ResolveId(code), dialog, index, enable);
}

int CIDTypeMap::SendItemUserMessage(std::uint32_t code, QWidget* dialog) {
    auto* slider = qobject_cast<QAbstractSlider*>(GetDlgItem(code, dialog));
    return slider ? slider->value() : 0;
}

void CIDTypeMap::SetSliderPos(std::uint32_t code, QWidget* dialog, int pos) {
    ::SetSliderPos(ResolveId(code), dialog, pos);
}

void CIDTypeMap::SelectComboItemByText(std::uint32_t code, QWidget* dialog, const QString& text) {
    ::SelectComboItemByText(dialog, ResolveId(code), text);
}

QString CIDTypeMap::GetComboSelText(std::uint32_t code, QWidget* dialog) {
    return ::GetComboSelText(dialog, ResolveId(code));
}

int CIDTypeMap::FindComboItem(std::uint32_t code, QWidget* dialog, const QString& text, bool ignoreCase) {
    return ::FindComboItem(dialog, ResolveId(code), text, ignoreCase);
}

void CIDTypeMap::SetComboSel(std::uint32_t code, QWidget* dialog, int index) {
    SetComboSelIndex(dialog, ResolveId(code), index);
}

int CIDTypeMap::SelectComboItemMatching(std::uint32_t code, QWidget* dialog, const QString& text,
                                        bool ignoreCase) {
    return SelectFoundComboItem(dialog, ResolveId(code), text, ignoreCase);
}

int CIDTypeMap::GetComboSel(std::uint32_t code, QWidget* dialog) {
    return GetComboSelIndex(dialog, ResolveId(code));
}

int CIDTypeMap::GetComboCount(std::uint32_t code, QWidget* dialog) {
    return ::GetComboCount(dialog, ResolveId(code));
}

void CIDTypeMap::ClearComboItems(std::uint32_t code, QWidget* dialog) {
    ::ClearComboItems(dialog, ResolveId(code));
}

int CIDTypeMap::AddComboText(std::uint32_t code, QWidget* dialog, const QString& text) {
    return ::AddComboText(dialog, ResolveId(code), text);
}

void CIDTypeMap::GetSpinRange(int& low, int& high, std::uint32_t code, QWidget* dialog) {
    QWidget* item = GetDlgItem(code, dialog);
    if (!item)
        return;
    low = -1;
    high = -1;
    if (auto* spin = qobject_cast<QSpinBox*>(item)) {
        low = spin->minimum();
        high = spin->maximum();
    }
}

void CIDTypeMap::SetSpinRangeRaw(QWidget* dialog, int low, int high, std::uint32_t code) {
    if (auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(code, dialog)))
        spin->setRange(low, high);
}

void CIDTypeMap::SetSpinRange(QWidget* dialog, int low, int high, std::uint32_t code) {
    auto* spin = qobject_cast<QSpinBox*>(GetDlgItem(code, dialog));
    if (!spin)
        return;
    const int oldLow = spin->minimum();
    const int oldHigh = spin->maximum();
    spin->setRange(low, high);
    const bool unchanged = oldLow == low && oldHigh == high;
    const bool properOverNonEmpty = low < high && oldLow != oldHigh;
    if (!unchanged && !properOverNonEmpty)
        spin->update();
}
