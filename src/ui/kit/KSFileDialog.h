// CKSFileDialog: the program's only open and save dialog, a Qt file dialog that remembers
// the folder last used for each caller through numbered locations, and that has a second
// mode in which it picks a folder: the file-name field takes a folder's path (in
// folder-only mode the file-type controls disappear), OK reads "Select" (or the caller's text) and the title
// "Choose folder" (or the caller's title). Only one folder-picking run can be open at a
// time; a second one is refused. Made by CreateFileDialog and CreateFolderDialog, run
// with DoModal (normally through RunModalDialog) and destroyed by the caller.
#pragma once

#include <QFileDialog>
#include <QString>

// OFN flags that the dialog understands.
constexpr unsigned OFN_READONLY = 0x1;
constexpr unsigned OFN_OVERWRITEPROMPT = 0x2;
constexpr unsigned OFN_HIDEREADONLY = 0x4;
constexpr unsigned OFN_ENABLEHOOK = 0x20;
constexpr unsigned OFN_ALLOWMULTISELECT = 0x200;
constexpr unsigned OFN_PATHMUSTEXIST = 0x800;
constexpr unsigned OFN_FILEMUSTEXIST = 0x1000;
constexpr unsigned OFN_EXPLORER = 0x80000;
constexpr unsigned OFN_ENABLEINCLUDENOTIFY = 0x400000;
constexpr unsigned OFN_ENABLESIZING = 0x800000;
constexpr unsigned kFolderDialogFlags = 0xC80827;

// The file name that switches a dialog built with it into folder mode.
const QString& GetFolderModeMarker();

class CKSFileDialog : public QFileDialog {
public:
    // `filter`: "|"-separated pairs of description and patterns. A file name equal to the
    // marker runs the dialog in folder mode (file-type controls kept) with the name "X".
    CKSFileDialog(bool open, const QString& defaultExtension, const QString& fileName, unsigned flags,
                  const QString& filter, QWidget* parent, bool folderMode);
    // Remembers the location of a confirmed run.
    ~CKSFileDialog() override;

    void SetLocation(int location);
    int GetLocation() const { return m_location; }
    void SetInitialFolder(const QString& path);
    const QString& GetInitialFolder() const { return m_initialFolder; }
    void SetTitle(const QString& title) { m_title = title; }
    void SetOkButtonText(const QString& text) { m_okText = text; }
    // The selected folder with a trailing separator; empty stays empty.
    QString GetFolderPath() const;
    QString GetPathName() const { return m_pathName; }
    bool IsOpenDialog() const { return m_open; }
    bool IsFolderMode() const { return m_folderMode; }
    bool IsFolderOnly() const { return m_folderOnly; }
    unsigned GetFlags() const { return m_flags; }
    QString GetFileNameText() const { return m_fileName; }

    // Runs the dialog: 1 (IDOK) or 2 (IDCANCEL); a folder-mode run while another is open
    // answers 2 at once.
    int DoModal();
    // The folder-mode dialog that is running now, or null.
    static CKSFileDialog* GetRunningFolderDialog();

private:
    void ApplyFolderLayout();
    void FitDetailColumns();

    bool m_open;
    bool m_folderMode = false;
    bool m_folderOnly = false;
    unsigned m_flags;
    QString m_fileName;
    QString m_selectedFolder;
    QString m_okText;
    QString m_initialFolder;
    QString m_title;
    QString m_pathName;
    QString m_defaultSuffix;
    int m_location = -1;
    bool m_rememberOnDestroy = true;
};

// Where a dialog without a folder of its own starts: the user's pictures folder, else the
// home folder; never the folder the program runs in, which is its installation.
QString DefaultDialogFolder();

CKSFileDialog* CreateFileDialog(const QString& fileName, bool open, const QString& defaultExtension,
                                unsigned flags, const QString& filter, QWidget* parent, int location,
                                const QString& title);
// The process-wide table of remembered folders the dialogs start in, by location number.
class CLocationManager;
CLocationManager& GetFileDialogLocations();

CKSFileDialog* CreateFolderDialog(int location, QWidget* parent, const QString& title, const QString& okText,
                                  const QString& defaultExtension, const QString& filter);
