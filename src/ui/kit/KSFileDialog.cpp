#include "ui/kit/KSFileDialog.h"

#include <filesystem>
#include <new>

#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QScreen>
#include <QTreeView>
#include <QWidget>

#include "core/PathHelpers.h"
#include "core/ShellFolders.h"
#include "core/TraceLog.h"
#include "tasks/LocationManager.h"
#include "ui/kit/AppWindows.h"
#include "tables/CoreNames.h"

namespace {

CKSFileDialog* g_runningFolderDialog = nullptr;

// The manager's operations work on the process-wide table of remembered folders.
CLocationManager& Locations() {
    static CLocationManager manager;
    return manager;
}

constexpr int kMaxPath = 259;

QString WithTrailingSeparator(const QString& path) {
    if (path.isEmpty() || path.endsWith(QLatin1Char('/')))
        return path;
    return path + QLatin1Char('/');
}

bool FolderExists(const QString& path) {
    return !path.isEmpty() && QFileInfo(path).isDir();
}

// "Text files|*.txt;*.text|All|*.*" -> "Text files (*.txt *.text)", "All (*.*)".
QStringList NameFiltersFrom(const QString& filter) {
    QStringList parts = filter.split(QLatin1Char('|'));
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
        const QString description = parts[i].trimmed();
        QString patterns = parts[i + 1].trimmed();
        if (description.isEmpty() && patterns.isEmpty())
            continue;
        patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
        filters << (description.contains(QLatin1Char('(')) ? description : description + " (" + patterns + ")");
    }
    return filters;
}

// The extension of a name filter's first pattern ("jpg" of "JPEG Files (*.jpg)"); empty for
// a pattern without one ("*.*", "*").
QString SuffixOfNameFilter(const QString& nameFilter) {
    const qsizetype open = nameFilter.lastIndexOf(QLatin1Char('('));
    const QString patterns = open >= 0 ? nameFilter.mid(open + 1).section(QLatin1Char(')'), 0, 0) : nameFilter;
    const QString first = patterns.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
    if (!first.startsWith(QStringLiteral("*.")))
        return {};
    const QString suffix = first.mid(2);
    return suffix.contains(QLatin1Char('*')) || suffix.contains(QLatin1Char('?')) ? QString() : suffix;
}

// Restores the process's current folder when the run ends.
class CCurrentFolderKeeper {
public:
    CCurrentFolderKeeper() {
        std::error_code error;
        m_path = std::filesystem::current_path(error);
    }
    ~CCurrentFolderKeeper() {
        std::error_code error;
        if (!m_path.empty())
            std::filesystem::current_path(m_path, error);
    }
    CCurrentFolderKeeper(const CCurrentFolderKeeper&) = delete;
    CCurrentFolderKeeper& operator=(const CCurrentFolderKeeper&) = delete;

private:
    std::filesystem::path m_path;
};

} // namespace

const QString& GetFolderModeMarker() {
    static const QString marker = QString::fromStdU16String(std::u16string(kNoFileNameFieldSentinel));
    return marker;
}

CKSFileDialog::CKSFileDialog(bool open, const QString& defaultExtension, const QString& fileName, unsigned flags,
                             const QString& filter, QWidget* parent, bool folderMode)
    : QFileDialog(parent), m_open(open), m_flags(flags) {
    const bool marker = fileName == GetFolderModeMarker();
    m_fileName = marker ? QString::fromStdU16String(std::u16string(kNoFileNameFieldInitialName)) : fileName;
    m_folderMode = folderMode || marker;
    m_folderOnly = folderMode || (!fileName.isEmpty() && !marker);
    setOption(QFileDialog::DontUseNativeDialog, true);
    FitDetailColumns();
    setAcceptMode(open ? QFileDialog::AcceptOpen : QFileDialog::AcceptSave);
    // A save dialog adds the chosen file type's extension itself when a run ends (DoModal).
    m_defaultSuffix = defaultExtension.startsWith(QLatin1Char('.')) ? defaultExtension.mid(1) : defaultExtension;
    if (!defaultExtension.isEmpty() && open)
        setDefaultSuffix(defaultExtension);
    const QStringList filters = NameFiltersFrom(filter);
    if (!filters.isEmpty())
        setNameFilters(filters);
    if (m_folderMode) {
        setFileMode(QFileDialog::Directory);
        // Directory mode replaces the type list with a fixed entry; a folder pick that keeps
        // its file types offers the caller's list again.
        if (!m_folderOnly && !filters.isEmpty())
            setNameFilters(filters);
    } else if (open) {
        setFileMode((flags & OFN_ALLOWMULTISELECT) ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile);
    } else {
        setFileMode(QFileDialog::AnyFile);
        setOption(QFileDialog::DontConfirmOverwrite, (flags & OFN_OVERWRITEPROMPT) == 0);
    }
}

CKSFileDialog::~CKSFileDialog() {
    if (m_rememberOnDestroy && m_location != -1) {
        const QString path = m_folderMode ? GetFolderPath() : m_pathName;
        if (!path.isEmpty()) {
            m_initialFolder = path;
            Locations().SetLocation(static_cast<std::uint32_t>(m_location), m_initialFolder.toStdU16String());
        }
    }
}

CKSFileDialog* CKSFileDialog::GetRunningFolderDialog() {
    return g_runningFolderDialog;
}

void CKSFileDialog::SetLocation(int location) {
    m_location = location;
    if (location == -1)
        return;
    const QString folder =
        QString::fromStdU16String(Locations().GetLocation(static_cast<std::uint32_t>(location)));
    if (!folder.isEmpty())
        SetInitialFolder(folder);
}

void CKSFileDialog::SetInitialFolder(const QString& path) {
    m_initialFolder = path;
    if (FolderExists(path) &&
        (m_selectedFolder.isEmpty() || m_selectedFolder.compare(path, Qt::CaseInsensitive) != 0))
        m_selectedFolder = path;
}

QString CKSFileDialog::GetFolderPath() const {
    return WithTrailingSeparator(m_selectedFolder);
}

void CKSFileDialog::FitDetailColumns() {
    // The list's size, type and date columns take the width of what they show (the toolkit
    // sizes them for a short date, and cut the locale's longer one); the name takes the rest.
    auto* details = findChild<QTreeView*>(QStringLiteral("treeView"));
    if (!details)
        return;
    QHeaderView* header = details->header();
    header->setStretchLastSection(false);
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int column = 1; column < header->count(); ++column)
        header->setSectionResizeMode(column, QHeaderView::ResizeToContents);
}

void CKSFileDialog::ApplyFolderLayout() {
    // The name field stays, as a field for the folder: a path typed into it (or a folder
    // clicked in the list, which the field then names) is picked with Select, as the
    // system's folder picker takes a path typed into its address bar.
    setLabelText(QFileDialog::FileName, QStringLiteral("Folder:"));
    if (QWidget* name = findChild<QWidget*>(QStringLiteral("fileNameEdit")))
        name->setAccessibleName(QStringLiteral("Folder"));
    if (m_folderOnly) {
        for (const char* name : {"fileTypeCombo", "fileTypeLabel"}) {
            if (QWidget* widget = findChild<QWidget*>(QString::fromLatin1(name)))
                widget->hide();
        }
        setLabelText(QFileDialog::Accept, m_okText.isEmpty() ? QStringLiteral("Select") : m_okText);
        setWindowTitle(m_title.isEmpty() ? QStringLiteral("Choose folder") : m_title);
    } else {
        if (QWidget* types = findChild<QWidget*>(QStringLiteral("fileTypeCombo")))
            types->setEnabled(true);
        if (!m_title.isEmpty())
            setWindowTitle(m_title);
    }
}

int CKSFileDialog::DoModal() {
    if (m_folderMode) {
        if (g_runningFolderDialog) {
            TraceLog(64, "CKSFileDialog::DoModal: a folder dialog is already open; run refused");
            return 2;
        }
        g_runningFolderDialog = this;
    }
    struct CRunningReset {
        bool folder;
        ~CRunningReset() {
            if (folder)
                g_runningFolderDialog = nullptr;
        }
    } reset{m_folderMode};
    CCurrentFolderKeeper currentFolder;

    // The owner sits 230 pixels left of and 180 pixels above the screen's centre.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QPoint center = screen->geometry().center();
        move(center.x() - 230, center.y() - 180);
    }
    if (!m_initialFolder.isEmpty())
        setDirectory(m_initialFolder);
    else if (m_selectedFolder.isEmpty())
        setDirectory(DefaultDialogFolder());
    if (m_folderMode) {
        ApplyFolderLayout();
        if (!m_selectedFolder.isEmpty())
            setDirectory(m_selectedFolder);
    } else {
        if (!m_title.isEmpty())
            setWindowTitle(m_title);
        if (!m_fileName.isEmpty()) {
            QString name = m_fileName;
            if (FolderExists(m_initialFolder))
                name = WithTrailingSeparator(m_initialFolder) + QFileInfo(m_fileName).completeBaseName();
            selectFile(name.left(kMaxPath));
        }
    }

    // The dialog's own modality keeps its owner from taking input: disabling the owner as
    // well would take the dialog, its child, with it and leave it all grey.
    const int answer = exec();

    const int result = answer == QDialog::Accepted ? 1 : 2;
    if (result == 1) {
        const QStringList files = selectedFiles();
        m_pathName = files.isEmpty() ? QString() : files.first();
        // A name saved without an extension takes the chosen file type's (the default
        // extension's for a type without one).
        if (!m_open && !m_folderMode && !m_defaultSuffix.isEmpty() && !m_pathName.isEmpty() &&
            QFileInfo(m_pathName).suffix().isEmpty()) {
            const QString suffix = SuffixOfNameFilter(selectedNameFilter());
            m_pathName += QLatin1Char('.') + (suffix.isEmpty() ? m_defaultSuffix : suffix);
        }
        if (m_folderMode) {
            QString folder = m_pathName;
            if (!FolderExists(folder))
                folder = directory().absolutePath();
            TraceLog(64, "CKSFileDialog: selected folder %s", folder.toUtf8().constData());
            m_selectedFolder = folder;
        }
    }
    m_rememberOnDestroy = result == 1;
    return result;
}

QString DefaultDialogFolder() {
    const QString pictures = QString::fromStdU16String(GetShellFolder(u"My Pictures"));
    if (!pictures.isEmpty() && QFileInfo(pictures).isDir())
        return pictures;
    return QDir::homePath();
}

CKSFileDialog* CreateFileDialog(const QString& fileName, bool open, const QString& defaultExtension,
                                unsigned flags, const QString& filter, QWidget* parent, int location,
                                const QString& title) {
    try {
        if (fileName == GetFolderModeMarker())
            flags |= OFN_ENABLEHOOK;
        ClearPreviewDragGhost();
        auto* dialog = new CKSFileDialog(open, defaultExtension, fileName, flags, filter, parent, false);
        if (location != -1) {
            dialog->SetLocation(location);
            dialog->SetTitle(title);
        }
        return dialog;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}

CLocationManager& GetFileDialogLocations() {
    return Locations();
}

CKSFileDialog* CreateFolderDialog(int location, QWidget* parent, const QString& title, const QString& okText,
                                  const QString& defaultExtension, const QString& filter) {
    try {
        ClearPreviewDragGhost();
        auto* dialog = new CKSFileDialog(true, defaultExtension, QString(), kFolderDialogFlags, filter, parent, true);
        if (location != -1) {
            dialog->SetOkButtonText(okText);
            dialog->SetLocation(location);
            dialog->SetTitle(title);
        }
        return dialog;
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
