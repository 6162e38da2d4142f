// Small classes of the browser windows: the guard that keeps the other application windows
// disabled while a browser command shows its dialogs (CPreverveZOrder), the drop-target frame
// round the thumbnail grid, the edit class of the browser's text fields, the location combo
// box, and a plain list of image file paths carried by a drag.
#pragma once

#include <functional>

#include <QPointer>
#include <QString>
#include <QStringList>

#include "ui/frame/AccelAwareEdit.h"
#include "ui/frame/TargetBorder.h"
#include "ui/frame/ThemeComboBox.h"

class CIconViewer;
class QWidget;

class CPreverveZOrder {
public:
    // Records the window (the active window when none is given) and disables the others.
    explicit CPreverveZOrder(QWidget* window = nullptr);
    CPreverveZOrder(const CPreverveZOrder&) = delete;
    CPreverveZOrder& operator=(const CPreverveZOrder&) = delete;
    // Brings the recorded window to the front, then enables the others again.
    virtual ~CPreverveZOrder();

    // The main window, and each browser window (image bank first) that is not the recorded
    // one, with the view windows of its list; nothing while the application exits.
    void EnableOtherWindows(bool enable);
    QWidget* GetWindow() const { return m_pWindow.data(); }
    // Where the guard finds the main window; the application's main frame by default (tests
    // give their own; null restores the default).
    static void SetMainWindowSource(std::function<QWidget*()> source);

private:
    QPointer<QWidget> m_pWindow;
};

class CIconWindowTargetBorder : public CTargetBorder {
public:
    explicit CIconWindowTargetBorder(QWidget* parent = nullptr);
    void DrawBorder(QPainter* painter) override;
    void SetViewer(CIconViewer* viewer) { m_pViewer = viewer; }
    CIconViewer* GetViewer() const { return m_pViewer; }

private:
    CIconViewer* m_pViewer = nullptr;
};

class CEditIconWindow : public CAccelAwareEdit {
public:
    explicit CEditIconWindow(QWidget* parent = nullptr) : CAccelAwareEdit(parent) {}
};

class CLocationComboBox : public CThemeComboBox {
public:
    explicit CLocationComboBox(QWidget* parent = nullptr);
    ~CLocationComboBox() override;
};

class CImageDragDropItem {
public:
    CImageDragDropItem() = default;
    virtual ~CImageDragDropItem() = default;
    // Appends the path unless it is listed (exact comparison; the search path of the drag
    // items becomes the path).
    void AddFileName(const QString& path);
    // Removes the first equal path.
    void RemoveFileName(const QString& path);
    void ClearFileNames() { m_FileNames.clear(); }
    const QStringList& GetFileNames() const { return m_FileNames; }

private:
    QStringList m_FileNames;
};
