// CDisclosureManager: the sections of one window in top-to-bottom order, their remembered
// open states, the assignment of the window's controls to sections, and the arithmetic that
// moves the controls of the sections below and resizes the window when a section opens,
// closes, shows or hides. The window owns the group objects; the manager does not.
#pragma once

#include <vector>

#include <QString>

class CDisclosureGroup;
class CIDTypeGroup;
class QWidget;

class CDisclosureManager {
public:
    CDisclosureManager() = default;
    virtual ~CDisclosureManager();
    CDisclosureManager(const CDisclosureManager&) = delete;
    CDisclosureManager& operator=(const CDisclosureManager&) = delete;

    // Each group once, in top-to-bottom order.
    void AddGroup(CDisclosureGroup* group, QWidget* owner, const std::vector<int>& headerIds,
                  const QString& name = QString());
    // A plain group named "Buttons".
    void AddButtonsGroup(CIDTypeGroup* group, QWidget* owner, const std::vector<int>& headerIds);
    // A plain group (always open; it only moves with the sections above it) of another name.
    void AddPlainGroup(CIDTypeGroup* group, QWidget* owner, const std::vector<int>& headerIds, const QString& name);

    // Assigns the owner's controls to the groups (once), then applies every group's state.
    void CollectControls();
    void ApplyAllStates();
    void ToggleGroup(CIDTypeGroup* group, bool toggle);
    void ShowGroup(CIDTypeGroup* group, bool show);
    void ShiftGroupsBelow(CIDTypeGroup* group, bool show);

    void SetGroupOpen(int index, bool open);
    bool IsGroupOpen(int index) const;
    void SetAllGroupsOpen(bool open);
    CDisclosureGroup* FindGroupByButton(int id) const;
    bool IsGroupVisible(const CIDTypeGroup* group) const;
    void EnableGroupByButton(int buttonId, bool on);
    // Enabling shows and enables the group's header controls and enables its members;
    // disabling first closes the group when it is open, then disables them.
    void SetGroupEnabled(CIDTypeGroup* group, bool enable);
    bool IsHeaderId(int id) const;

    bool IgnoreId(int id);
    void IgnoreIds(const std::vector<int>& ids);
    void UnignoreId(int id);
    void UnignoreIds(const std::vector<int>& ids);
    bool IsIgnoredId(int id) const;
    bool IsSuppressedInAnyGroup(int id) const;
    void UnsuppressInAllGroups(int id);

    int GetGroupCount() const { return static_cast<int>(m_Groups.size()); }
    CIDTypeGroup* GetGroup(int index) const;
    bool IsCollected() const { return m_bCollected; }
    const std::vector<bool>& GetOpenStates() const { return m_OpenStates; }

private:
    int IndexOf(const CIDTypeGroup* group) const;
    void MoveGroupsAfter(int index, int dy);

    std::vector<bool> m_OpenStates;
    std::vector<int> m_IgnoredIds;
    std::vector<CIDTypeGroup*> m_Groups;
    bool m_bCollected = false;
};
