// What a screen reader reads of the thumbnail grid: the grid draws its thumbnails itself, so
// Qt sees one pane; this interface gives it as a list whose items are the thumbnails, each
// read by its file name, with its place on the screen and whether it is selected.
#include <map>

#include <QAccessible>
#include <QAccessibleWidget>
#include <QScrollBar>
#include <QWindow>

#include "core/ResourceText.h"
#include "ui/browser/IconViewer.h"
#include "ui/browser/IconViewerList.h"

namespace {

constexpr unsigned kThumbnailGridTitleText = 43028;

int ThumbnailCount(const CIconViewer* viewer) {
    IIconViewerList* list = viewer ? viewer->GetThumbnailHandler() : nullptr;
    return list ? list->GetImageCount() : 0;
}

class CThumbnailAccessible : public QAccessibleInterface {
public:
    CThumbnailAccessible(CIconViewer* viewer, int index) : m_viewer(viewer), m_index(index) {}

    bool isValid() const override { return m_viewer && m_index < ThumbnailCount(m_viewer); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_viewer ? m_viewer->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_viewer); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text kind) const override {
        if (kind != QAccessible::Name || !isValid())
            return QString();
        return QString::fromStdString(m_viewer->GetIconFileSpec(m_index).GetName());
    }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override { return isValid() ? m_viewer->GetCellRect(m_index, true).ToQRect() : QRect(); }
    QAccessible::Role role() const override { return QAccessible::ListItem; }
    QAccessible::State state() const override {
        QAccessible::State state;
        if (!isValid()) {
            state.invalid = true;
            return state;
        }
        state.selectable = true;
        state.multiSelectable = true;
        state.selected = m_viewer->IsIconSelected(m_index);
        const QRect shown(m_viewer->viewport()->mapToGlobal(QPoint(0, 0)), m_viewer->viewport()->size());
        if (!shown.intersects(rect()))
            state.offscreen = true;
        return state;
    }

private:
    QPointer<CIconViewer> m_viewer;
    int m_index;
};

class CIconViewerAccessible : public QAccessibleWidget {
public:
    explicit CIconViewerAccessible(CIconViewer* viewer) : QAccessibleWidget(viewer, QAccessible::List) {}
    ~CIconViewerAccessible() override {
        for (const auto& [index, id] : m_items)
            QAccessible::deleteAccessibleInterface(id);
    }

    int childCount() const override { return ThumbnailCount(Viewer()); }
    QAccessibleInterface* child(int index) const override {
        if (index < 0 || index >= childCount())
            return nullptr;
        auto found = m_items.find(index);
        if (found == m_items.end())
            found = m_items.emplace(index, QAccessible::registerAccessibleInterface(
                                               new CThumbnailAccessible(Viewer(), index))).first;
        return QAccessible::accessibleInterface(found->second);
    }
    int indexOfChild(const QAccessibleInterface* child) const override {
        for (const auto& [index, id] : m_items)
            if (QAccessible::accessibleInterface(id) == child)
                return index < childCount() ? index : -1;
        return -1;
    }
    QAccessibleInterface* childAt(int x, int y) const override {
        for (int index = 0; index < childCount(); ++index)
            if (Viewer()->GetCellRect(index, true).ToQRect().contains(x, y))
                return child(index);
        return nullptr;
    }
    QString text(QAccessible::Text kind) const override {
        QString text = QAccessibleWidget::text(kind);
        if (kind == QAccessible::Name && text.isEmpty())
            text = QString::fromStdU16String(LoadResourceText("Thumbnails - ", kThumbnailGridTitleText))
                       .remove(QStringLiteral(" - "))
                       .trimmed();
        return text;
    }

private:
    CIconViewer* Viewer() const { return static_cast<CIconViewer*>(widget()); }

    mutable std::map<int, QAccessible::Id> m_items;
};

QAccessibleInterface* IconViewerAccessibleFactory(const QString& className, QObject* object) {
    if (className != QLatin1String("QAbstractScrollArea"))
        return nullptr;
    if (auto* viewer = dynamic_cast<CIconViewer*>(object))
        return new CIconViewerAccessible(viewer);
    return nullptr;
}

} // namespace

void InstallIconViewerAccessibility() {
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    QAccessible::installFactory(&IconViewerAccessibleFactory);
}
