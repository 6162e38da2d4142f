// CRecycleFilesDialog: confirms a deletion of image files. A list of the files, each with a
// check box (all checked at start), a check box that chooses between moving them to the
// Recycle Bin (the desktop's Trash, mode 2) and deleting them permanently (mode 8), and a
// menu button that opens, empties or restores the Trash. The dialog decides nothing on disk:
// it answers the mode and, for the image browser, leaves exactly the checked images selected
// in the browser's view; the caller deletes. CDuplicateFiles (DuplicateFiles.h) shares it.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QDialog>
#include <QRect>
#include <QString>

#include "core/TrashFolder.h"
#include "ui/frame/PreviewServiceLinks.h"

class IIconViewerLink;
class IPreviewWindowLink;
class QCheckBox;
class QMenu;
class QPushButton;
class QResizeEvent;
class QTableWidget;
class QToolButton;

// The preview window's message that refreshes the image list's status (counts and free
// disk space) after the Trash was emptied.
inline constexpr unsigned kRefreshImageStatusMessage = 30313;

// Where the Trash commands find the preview window; the default asks the application
// object. Null restores the default.
using RecyclePreviewWindowSource = std::function<IPreviewWindowLink*()>;
void SetRecyclePreviewWindowSource(RecyclePreviewWindowSource source);

class CRecycleFilesDialog : public QDialog {
public:
    static constexpr int kTemplateId = 473;
    static constexpr int kPermanentId = 2012;
    static constexpr int kFileListId = 2013;
    static constexpr int kTrashButtonId = 2233;
    static constexpr int kTrashButtonIconId = 605;
    static constexpr int kTrashMenuId = 606;
    static constexpr int kHeaderImagesId = 474;
    static constexpr int kSmallIconId = 110;
    static constexpr int kExploreTrashCommand = 33071;
    static constexpr int kEmptyTrashCommand = 33072;
    static constexpr int kRestoreTrashCommand = 33073;

    explicit CRecycleFilesDialog(QWidget* parent = nullptr);
    ~CRecycleFilesDialog() override;

    // Initialises, runs modally; IDOK or IDCANCEL.
    int DoModal();
    // Cancel, Escape and the close box: the place is remembered as for OK.
    void reject() override;
    // Runs a command of the Trash menu (33071 explore, 33072 empty, 33073 restore).
    void OnTrashCommand(int command);

    QTableWidget* GetFileList() const { return m_list; }
    QCheckBox* GetPermanentBox() const { return m_permanentBox; }
    QToolButton* GetTrashButton() const { return m_trashButton; }
    QMenu* GetTrashMenu() const { return m_trashMenu; }
    QPushButton* GetOkButton() const { return m_ok; }
    QPushButton* GetCancelButton() const { return m_cancel; }
    bool IsRowChecked(int row) const;
    void SetRowChecked(int row, bool checked);

    // Set by the entry point before the run, read back after it.
    QRect m_windowRect;
    IIconViewerLink* m_view = nullptr;
    std::vector<std::u16string> m_paths;
    int m_mode = kRecycleModeTrash;
    bool m_permanent = false;

protected:
    struct CColumn {
        QString title;
        int width;
    };
    virtual void OnInitDialog();
    // The title of the check-box column.
    virtual void UpdateHeaderText();
    // Whether the dialog may close with OK.
    virtual bool ApplyChoice();
    virtual std::vector<CColumn> GetColumns() const;

    // The check box's state, caption, column title and window title, after a change of it.
    void ReadPermanentBox();
    void resizeEvent(QResizeEvent* event) override;

private:
    void Arrange();
    void OnOk();
    void RememberWindowRect();

    QTableWidget* m_list;
    QCheckBox* m_permanentBox;
    QToolButton* m_trashButton;
    QMenu* m_trashMenu;
    QPushButton* m_ok;
    QPushButton* m_cancel;
    // What the last restore found in the Trash.
    std::vector<CTrashItem> m_trashItems;
};
