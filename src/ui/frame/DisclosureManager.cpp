#include "ui/frame/DisclosureManager.h"

#include <algorithm>
#include <cstdlib>

#include <QWidget>

#include "ui/frame/IDTypeGroup.h"
#include "ui/kit/DialogHelpers.h"

CDisclosureManager::~CDisclosureManager() = default;

void CDisclosureManager::AddGroup(CDisclosureGroup* group, QWidget* owner, const std::vector<int>& headerIds,
                                  const QString& name) {
    if (!group || group->m_bAdded)
        return;
    group->Setup(name, owner, headerIds);
    m_Groups.push_back(group);
    m_OpenStates.push_back(group->IsOpen());
    group->m_bAdded = true;
}

void CDisclosureManager::AddButtonsGroup(CIDTypeGroup* group, QWidget* owner, const std::vector<int>& headerIds) {
    AddPlainGroup(group, owner, headerIds, QStringLiteral("Buttons"));
}

void CDisclosureManager::AddPlainGroup(CIDTypeGroup* group, QWidget* owner, const std::vector<int>& headerIds,
                                       const QString& name) {
    if (!group || group->m_bAdded)
        return;
    group->Setup(name, owner, headerIds);
    m_Groups.push_back(group);
    m_OpenStates.push_back(group->IsOpen());
    group->m_bAdded = true;
}

CIDTypeGroup* CDisclosureManager::GetGroup(int index) const {
    return index >= 0 && index < GetGroupCount() ? m_Groups[index] : nullptr;
}

int CDisclosureManager::IndexOf(const CIDTypeGroup* group) const {
    auto it = std::find(m_Groups.begin(), m_Groups.end(), group);
    return it == m_Groups.end() ? -1 : static_cast<int>(it - m_Groups.begin());
}

void CDisclosureManager::MoveGroupsAfter(int index, int dy) {
    for (int i = index + 1; i < GetGroupCount(); ++i)
        m_Groups[i]->MoveControls(dy);
}

void CDisclosureManager::CollectControls() {
    if (!m_bCollected && !m_Groups.empty()) {
        m_bCollected = true;
        QWidget* owner = m_Groups.front()->GetOwner();
        if (owner) {
            for (QObject* child : owner->children()) {
                if (!child->isWidgetType() || static_cast<QWidget*>(child)->isWindow())
                    continue;
                auto* control = static_cast<QWidget*>(child);
                bool numbered = false;
                const int id = control->objectName().toInt(&numbered);
                // A control without an id of its own (-1, the static texts) cannot be found
                // again by its id: it stays where the window put it.
                if (!numbered || id == -1 || IsIgnoredId(id))
                    continue;
                const CRect c = ScreenRectOf(control);
                CRect anchor(0, 65535, 0, 65535);
                CIDTypeGroup* candidate = m_Groups.front();
                bool header = false;
                for (CIDTypeGroup* group : m_Groups) {
                    const CRect g = group->GetAnchorRect();
                    if (g.top < anchor.top)
                        anchor = g;
                    if (group->ContainsId(id)) {
                        candidate = group;
                        header = true;
                        break;
                    }
                    if (g.top >= c.bottom)
                        break;
                    candidate = group;
                }
                if (header)
                    candidate->SetControlKind(id, CIDTypeGroup::kHeader);
                else if (anchor.bottom <= c.top)
                    candidate->SetControlKind(id, CIDTypeGroup::kBody);
            }
        }
    }
    ApplyAllStates();
}

void CDisclosureManager::ApplyAllStates() {
    for (CIDTypeGroup* group : m_Groups)
        ToggleGroup(group, false);
}

void CDisclosureManager::ToggleGroup(CIDTypeGroup* group, bool toggle) {
    if (!group)
        return;
    // A plain group is always open, as the window was laid out: applying its state moves
    // nothing (a plain group between two sections would otherwise push the next one down by
    // its own height each time the states are applied).
    if (dynamic_cast<CDisclosureGroup*>(group) == nullptr) {
        group->ApplyState();
        return;
    }
    if (toggle)
        group->Toggle();
    int height = group->GetBodyRect(false).Height();
    if (!group->IsOpen())
        height = -height;
    group->ApplyState();
    if (height == 0)
        return;
    const int index = IndexOf(group);
    MoveGroupsAfter(index, height);
    if (QWidget* owner = group->GetOwner())
        owner->update();
    if (index >= 0 && index < static_cast<int>(m_OpenStates.size()))
        m_OpenStates[index] = group->IsOpen();
}

void CDisclosureManager::ShowGroup(CIDTypeGroup* group, bool show) {
    if (m_Groups.empty() || !group || !group->GetOwner())
        return;
    auto* disclosure = dynamic_cast<CDisclosureGroup*>(group);
    if (!disclosure || FindGroupByButton(disclosure->GetButtonId()) != group)
        return;
    if (show) {
        if (IsGroupVisible(group))
            return;
        ShiftGroupsBelow(group, true);
        group->SetHeadersVisible(true);
    } else {
        if (group->IsOpen())
            ToggleGroup(group, true);
        group->SetHeadersVisible(false);
        ShiftGroupsBelow(group, false);
    }
    group->SetTabStops(show);
    group->Enable(show);
}

void CDisclosureManager::ShiftGroupsBelow(CIDTypeGroup* group, bool show) {
    const int index = IndexOf(group);
    // The last section has no follower: nothing moves and the window keeps its size.
    if (index < 0 || index + 1 >= GetGroupCount())
        return;
    const CRect r = group->IsOpen() ? group->GetBodyRect(false) : group->GetHeaderRect(false);
    const CIDTypeGroup* next = m_Groups[index + 1];
    const CRect q = next->IsOpen() ? next->GetBodyRect(false) : next->GetHeaderRect(false);
    // A follower whose header row lies exactly where this section is moves as any other.
    int n = std::abs(q.top - r.top);
    if (!show)
        n = -n;
    else if (n == 0)
        n = std::max(r.bottom - r.top - 1, 19);
    if (n == 0)
        return;
    MoveGroupsAfter(index, n);
    if (QWidget* owner = group->GetOwner()) {
        MoveWindowBottom(owner, n);
        owner->update();
    }
}

void CDisclosureManager::SetGroupOpen(int index, bool open) {
    if (index < 0 || index >= GetGroupCount())
        return;
    if (m_Groups[index]->IsOpen() != open)
        ToggleGroup(m_Groups[index], true);
}

bool CDisclosureManager::IsGroupOpen(int index) const {
    return index >= 0 && index < GetGroupCount() && m_Groups[index]->IsOpen();
}

void CDisclosureManager::SetAllGroupsOpen(bool open) {
    for (CIDTypeGroup* group : m_Groups) {
        if (group->IsOpen() != open)
            ToggleGroup(group, true);
    }
}

CDisclosureGroup* CDisclosureManager::FindGroupByButton(int id) const {
    for (CIDTypeGroup* group : m_Groups) {
        auto* disclosure = dynamic_cast<CDisclosureGroup*>(group);
        if (disclosure && disclosure->GetButtonId() == id)
            return disclosure;
    }
    return nullptr;
}

bool CDisclosureManager::IsGroupVisible(const CIDTypeGroup* group) const {
    if (!group || !group->GetOwner())
        return false;
    QWidget* header = GetDlgItem(group->GetOwner(), group->GetFirstHeaderId());
    return header && !header->isHidden();
}

void CDisclosureManager::EnableGroupByButton(int buttonId, bool on) {
    if (CDisclosureGroup* group = FindGroupByButton(buttonId))
        group->Enable(on);
}

void CDisclosureManager::SetGroupEnabled(CIDTypeGroup* group, bool enable) {
    if (!group)
        return;
    if (enable) {
        group->SetHeadersVisible(true);
    } else if (group->IsOpen()) {
        ToggleGroup(group, true);
    }
    group->Enable(enable);
}

bool CDisclosureManager::IsHeaderId(int id) const {
    return std::any_of(m_Groups.begin(), m_Groups.end(), [id](const CIDTypeGroup* group) { return group->ContainsId(id); });
}

bool CDisclosureManager::IgnoreId(int id) {
    if (IsIgnoredId(id))
        return false;
    m_IgnoredIds.push_back(id);
    return true;
}

void CDisclosureManager::IgnoreIds(const std::vector<int>& ids) {
    for (int id : ids)
        IgnoreId(id);
}

void CDisclosureManager::UnignoreId(int id) {
    std::erase(m_IgnoredIds, id);
}

void CDisclosureManager::UnignoreIds(const std::vector<int>& ids) {
    for (int id : ids)
        UnignoreId(id);
}

bool CDisclosureManager::IsIgnoredId(int id) const {
    return std::find(m_IgnoredIds.begin(), m_IgnoredIds.end(), id) != m_IgnoredIds.end();
}

bool CDisclosureManager::IsSuppressedInAnyGroup(int id) const {
    return std::any_of(m_Groups.begin(), m_Groups.end(),
                       [id](const CIDTypeGroup* group) { return group->IsSuppressed(id); });
}

void CDisclosureManager::UnsuppressInAllGroups(int id) {
    for (CIDTypeGroup* group : m_Groups)
        group->UnsuppressId(id);
}
