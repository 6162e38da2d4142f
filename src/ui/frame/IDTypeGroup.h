// The sections of a disclosure panel window. CIDTypeGroup is a named group of a dialog's
// controls (by control id): a header row and the body controls collected below it; a plain
// group is always open and only moves (the row of command buttons at the bottom, "Buttons").
// CDisclosureGroup is a group whose first header control is a disclosure button that shows
// and switches its open state. Rectangles are screen rectangles, or the owner's client
// coordinates where `screen` is false.
#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include <QPointer>
#include <QString>

#include "ui/kit/Rect.h"

class QWidget;

class CIDTypeGroup {
public:
    // Kinds of a collected control.
    static constexpr std::uint8_t kHeader = 0;
    static constexpr std::uint8_t kBody = 1;
    // Collected controls' union loses this much at its bottom.
    static constexpr int kBodyBottomMargin = 16;

    CIDTypeGroup() = default;
    CIDTypeGroup(const CIDTypeGroup& other) = default;
    CIDTypeGroup& operator=(const CIDTypeGroup& other) = default;
    virtual ~CIDTypeGroup();

    virtual CRect GetBodyRect(bool screen) const;
    virtual CRect GetHeaderRect(bool screen) const;
    virtual bool IsOpen() const;
    virtual void ApplyState();
    virtual void Toggle();
    // The rectangle that places the group among the window's controls (screen).
    virtual CRect GetAnchorRect() const;
    virtual bool ContainsId(int id) const;
    virtual void SuppressId(int id);
    virtual void Setup(const QString& name, QWidget* owner, const std::vector<int>& headerIds);

    bool IsSuppressed(int id) const;
    void UnsuppressId(int id);
    int GetFirstHeaderId() const;
    void SetControlKind(int id, std::uint8_t kind);
    bool IsCollected(int id) const;
    void RemoveCollected(int id);
    const std::map<int, std::uint8_t>& GetControls() const { return m_Controls; }

    void SetHeadersVisible(bool show);
    void SetTabStops(bool on);
    void Enable(bool on);
    void ShowMembers();
    void HideMembers();
    void MoveControls(int dy);

    QWidget* GetOwner() const { return m_pOwner.data(); }
    const QString& GetName() const { return m_strName; }
    const std::vector<int>& GetHeaderIds() const { return m_HeaderIds; }

    bool m_bAdded = false;

protected:
    // The owner's control of the id, null when none.
    QWidget* Control(int id) const;
    CRect ToClient(const CRect& screenRect) const;

    std::vector<int> m_HeaderIds;
    std::vector<int> m_SuppressedIds;
    std::map<int, std::uint8_t> m_Controls;
    QPointer<QWidget> m_pOwner;
    QString m_strName;
};

class CDisclosureGroup : public CIDTypeGroup {
public:
    CDisclosureGroup() = default;
    CDisclosureGroup(const CDisclosureGroup& other) = default;
    CDisclosureGroup& operator=(const CDisclosureGroup& other) = default;
    ~CDisclosureGroup() override;

    bool IsOpen() const override;
    // Open: the body shows and the window grows by its height; closed: the reverse.
    void ApplyState() override;
    void Toggle() override;
    CRect GetAnchorRect() const override;
    bool ContainsId(int id) const override;
    void Setup(const QString& name, QWidget* owner, const std::vector<int>& headerIds) override;

    QWidget* GetButton() const { return m_pButton.data(); }
    int GetButtonId() const { return m_nButtonId; }

private:
    QPointer<QWidget> m_pButton;
    int m_nButtonId = -1;
};

// The screen rectangle of a widget (right and bottom one past the last pixel).
CRect ScreenRectOf(const QWidget* widget);
// Moves the window's bottom edge by dy, keeping left, top and width.
void MoveWindowBottom(QWidget* window, int dy);
