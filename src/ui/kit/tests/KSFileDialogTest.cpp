#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QApplication>
#include <QTimer>
#include <QTreeView>

#include "tasks/LocationManager.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"

namespace {

namespace fs = std::filesystem;

class FolderDialogTest : public testing::Test {
protected:
    void SetUp() override {
        // One folder per run, so that two runs side by side do not empty each other's.
        m_root = fs::path(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") /
                 ("folder_dialog-" + std::to_string(::getpid()));
        fs::remove_all(m_root);
        fs::create_directories(m_root / "first");
        fs::create_directories(m_root / "second");
    }
    void TearDown() override { fs::remove_all(m_root); }

    QString Folder(const char* name) const { return QString::fromStdString((m_root / name).string()); }

    // Runs the dialog and acts on it once it is open.
    static int RunWith(CKSFileDialog* dialog, std::function<void()> act) {
        QTimer::singleShot(0, dialog, std::move(act));
        return RunModalDialog(dialog);
    }

    static bool Hidden(QWidget* dialog, const char* name) {
        QWidget* widget = dialog->findChild<QWidget*>(QString::fromLatin1(name));
        return !widget || widget->isHidden();
    }

    fs::path m_root;
    CLocationManager m_locations; // empties the remembered folders when the test ends
};

} // namespace

TEST_F(FolderDialogTest, FolderOnlyDialogPicksAFolder) {
    std::unique_ptr<CKSFileDialog> dialog(CreateFolderDialog(-1, nullptr, QString(), QString(), QString(), QString()));
    ASSERT_TRUE(dialog);
    EXPECT_TRUE(dialog->IsFolderMode());
    EXPECT_TRUE(dialog->IsFolderOnly());
    EXPECT_EQ(dialog->GetFlags(), kFolderDialogFlags);
    bool nameHidden = true, typeHidden = false;
    QString okText, title;
    const int result = RunWith(dialog.get(), [&] {
        nameHidden = Hidden(dialog.get(), "fileNameEdit") || Hidden(dialog.get(), "fileNameLabel");
        typeHidden = Hidden(dialog.get(), "fileTypeCombo") && Hidden(dialog.get(), "fileTypeLabel");
        okText = dialog->labelText(QFileDialog::Accept);
        title = dialog->windowTitle();
        dialog->setDirectory(Folder("second"));
        static_cast<QDialog*>(dialog.get())->accept();
    });
    EXPECT_EQ(result, 1);
    EXPECT_FALSE(nameHidden);
    EXPECT_TRUE(typeHidden);
    EXPECT_EQ(okText, QStringLiteral("Select"));
    EXPECT_EQ(title, QStringLiteral("Choose folder"));
    EXPECT_EQ(dialog->GetFolderPath(), Folder("second") + "/");
}

TEST_F(FolderDialogTest, CallerTextsReplaceTheDefaults) {
    std::unique_ptr<CKSFileDialog> dialog(
        CreateFolderDialog(31, nullptr, QStringLiteral("Choose Location..."), QStringLiteral("Use"), QString(), QString()));
    QString okText, title;
    RunWith(dialog.get(), [&] {
        okText = dialog->labelText(QFileDialog::Accept);
        title = dialog->windowTitle();
        dialog->reject();
    });
    EXPECT_EQ(okText, QStringLiteral("Use"));
    EXPECT_EQ(title, QStringLiteral("Choose Location..."));
}

TEST_F(FolderDialogTest, ASecondFolderRunWhileOneIsOpenIsRefused) {
    std::unique_ptr<CKSFileDialog> first(CreateFolderDialog(-1, nullptr, QString(), QString(), QString(), QString()));
    std::unique_ptr<CKSFileDialog> second(CreateFolderDialog(-1, nullptr, QString(), QString(), QString(), QString()));
    int secondResult = 0;
    CKSFileDialog* running = nullptr;
    RunWith(first.get(), [&] {
        running = CKSFileDialog::GetRunningFolderDialog();
        secondResult = second->DoModal();
        first->reject();
    });
    EXPECT_EQ(running, first.get());
    EXPECT_EQ(secondResult, 2);
    EXPECT_EQ(CKSFileDialog::GetRunningFolderDialog(), nullptr);
    // Once the first run is over, the second may run.
    EXPECT_EQ(RunWith(second.get(), [&] { second->reject(); }), 2);
}

TEST_F(FolderDialogTest, TheMarkerNameRunsAFileDialogInFolderMode) {
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(GetFolderModeMarker(), true, QString(), OFN_EXPLORER,
                                                           QStringLiteral("Raw scans|*.ruv|All files|*.*||"), nullptr,
                                                           -1, QString()));
    ASSERT_TRUE(dialog);
    EXPECT_EQ(dialog->GetFileNameText(), QStringLiteral("X"));
    EXPECT_TRUE(dialog->IsFolderMode());
    EXPECT_FALSE(dialog->IsFolderOnly());
    EXPECT_EQ(dialog->GetFlags(), OFN_EXPLORER | OFN_ENABLEHOOK);
    EXPECT_EQ(dialog->nameFilters(), (QStringList{"Raw scans (*.ruv)", "All files (*.*)"}));
    bool nameHidden = true, typeHidden = true;
    RunWith(dialog.get(), [&] {
        nameHidden = Hidden(dialog.get(), "fileNameEdit");
        typeHidden = Hidden(dialog.get(), "fileTypeCombo");
        dialog->reject();
    });
    EXPECT_FALSE(nameHidden);
    EXPECT_FALSE(typeHidden);
}

TEST_F(FolderDialogTest, APathTypedIntoTheFolderFieldIsPicked) {
    // Typed from another folder than the one the list shows; a folder that is not there
    // is not taken, and the dialog stays open for another try.
    fs::create_directories(m_root / "second" / "deep");
    std::unique_ptr<CKSFileDialog> dialog(CreateFolderDialog(-1, nullptr, QString(), QString(), QString(), QString()));
    dialog->SetInitialFolder(Folder("first"));
    QString label;
    bool refusedStayedOpen = false;
    const int result = RunWith(dialog.get(), [&] {
        auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(field, nullptr);
        label = dialog->labelText(QFileDialog::FileName);
        QTimer::singleShot(0, [] {
            if (QWidget* box = QApplication::activeModalWidget(); box && qobject_cast<QMessageBox*>(box))
                static_cast<QMessageBox*>(box)->accept();
        });
        // Select (the file dialog's own accept, which reads the field).
        auto* asDialog = static_cast<QDialog*>(dialog.get());
        field->setText(Folder("missing"));
        asDialog->accept();
        refusedStayedOpen = dialog->isVisible();
        field->setText(Folder("second") + "/deep");
        asDialog->accept();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(label, QStringLiteral("Folder:"));
    EXPECT_TRUE(refusedStayedOpen);
    EXPECT_EQ(dialog->GetFolderPath(), Folder("second") + "/deep/");
}

TEST_F(FolderDialogTest, ADialogWithoutAFolderOfItsOwnStartsInThePicturesFolderNotTheProgramFolder) {
    // The program runs in its installation folder.
    const fs::path before = fs::current_path();
    fs::create_directories(m_root / "program");
    fs::current_path(m_root / "program");
    const QString program = Folder("program");
    EXPECT_NE(DefaultDialogFolder(), program);
    EXPECT_TRUE(QFileInfo(DefaultDialogFolder()).isDir());
    struct Case {
        const char* text;
        std::function<CKSFileDialog*()> make;
    };
    const Case cases[] = {
        {"folder dialog", [] { return CreateFolderDialog(-1, nullptr, QString(), QString(), QString(), QString()); }},
        {"open dialog", [] { return CreateFileDialog(QString(), true, QString(), 0, QString(), nullptr, -1, QString()); }},
        {"save dialog with a bare name",
         [] { return CreateFileDialog(QStringLiteral("scan.tif"), false, QString(), 0, QString(), nullptr, -1, QString()); }},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CKSFileDialog> dialog(c.make());
        QString shown;
        RunWith(dialog.get(), [&] {
            shown = dialog->directory().absolutePath();
            dialog->reject();
        });
        EXPECT_EQ(shown, QDir(DefaultDialogFolder()).absolutePath()) << c.text;
    }
    fs::current_path(before);
}

TEST_F(FolderDialogTest, ConfirmedRunsAreRememberedByLocation) {
    const fs::path before = fs::current_path();
    {
        std::unique_ptr<CKSFileDialog> dialog(CreateFolderDialog(28, nullptr, QString(), QString(), QString(), QString()));
        EXPECT_TRUE(dialog->GetInitialFolder().isEmpty());
        RunWith(dialog.get(), [&] {
            dialog->setDirectory(Folder("first"));
            static_cast<QDialog*>(dialog.get())->accept();
        });
    }
    EXPECT_EQ(fs::current_path(), before);
    EXPECT_EQ(QString::fromStdU16String(m_locations.GetLocation(28)), Folder("first") + "/");
    {
        // The next dialog of the location opens there; a cancelled run changes nothing.
        std::unique_ptr<CKSFileDialog> dialog(CreateFolderDialog(28, nullptr, QString(), QString(), QString(), QString()));
        EXPECT_EQ(dialog->GetInitialFolder(), Folder("first") + "/");
        EXPECT_EQ(dialog->GetFolderPath(), Folder("first") + "/");
        RunWith(dialog.get(), [&] {
            dialog->setDirectory(Folder("second"));
            dialog->reject();
        });
    }
    EXPECT_EQ(QString::fromStdU16String(m_locations.GetLocation(28)), Folder("first") + "/");

    // A remembered folder that is gone gives no initial folder.
    fs::remove_all(m_root / "first");
    std::unique_ptr<CKSFileDialog> dialog(CreateFolderDialog(28, nullptr, QString(), QString(), QString(), QString()));
    EXPECT_TRUE(dialog->GetInitialFolder().isEmpty());
    EXPECT_TRUE(dialog->GetFolderPath().isEmpty());
}

TEST_F(FolderDialogTest, FileDialogsReturnTheChosenFile) {
    const QString file = Folder("second") + "/scan.ruv";
    { std::ofstream(file.toStdString()) << "x"; }
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QStringLiteral("scan.ruv"), true, QStringLiteral("ruv"),
                                                           OFN_FILEMUSTEXIST, QString(), nullptr, 3, QString()));
    dialog->SetInitialFolder(Folder("second"));
    EXPECT_FALSE(dialog->IsFolderMode());
    const int result = RunWith(dialog.get(), [&] {
        dialog->selectFile(file);
        static_cast<QDialog*>(dialog.get())->accept();
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(dialog->GetPathName(), file);
    dialog.reset();
    EXPECT_EQ(QString::fromStdU16String(m_locations.GetLocation(3)), Folder("second") + "/");
}

// The list's columns show a file's size, type and modification date whole, however long the
// locale writes the date; the name column keeps the width that is left.
TEST_F(FolderDialogTest, TheListShowsEachColumnOfAFileWhole) {
    const QString file = Folder("second") + "/scan.ruv";
    { std::ofstream(file.toStdString()) << "x"; }
    std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QStringLiteral("scan.ruv"), true, QStringLiteral("ruv"),
                                                           OFN_FILEMUSTEXIST, QString(), nullptr, 3, QString()));
    dialog->SetInitialFolder(Folder("second"));
    dialog->setViewMode(QFileDialog::Detail);
    struct SColumn {
        QString text;
        int needed = 0;
        int width = 0;
    };
    std::vector<SColumn> columns;
    int nameWidth = 0;
    RunWith(dialog.get(), [&] {
        auto* list = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        auto* model = list ? qobject_cast<QFileSystemModel*>(list->model()) : nullptr;
        if (!model) {
            static_cast<QDialog*>(dialog.get())->reject();
            return;
        }
        // The folder is read in the background: the file's row is measured once it is listed.
        auto* poll = new QTimer(dialog.get());
        QObject::connect(poll, &QTimer::timeout, dialog.get(), [&, list, model, poll, tries = 0]() mutable {
            const QModelIndex row = model->index(file);
            const bool listed = row.isValid() && !model->data(row.siblingAtColumn(3)).toString().isEmpty();
            if (!listed && ++tries < 200)
                return;
            poll->stop();
            if (listed) {
                const QFontMetrics metrics(list->font());
                for (int column = 1; column < 4; ++column) {
                    const QString text = model->data(row.siblingAtColumn(column)).toString();
                    columns.push_back({text, metrics.horizontalAdvance(text), list->header()->sectionSize(column)});
                }
                nameWidth = list->header()->sectionSize(0);
            }
            static_cast<QDialog*>(dialog.get())->reject();
        });
        poll->start(25);
    });
    ASSERT_EQ(columns.size(), 3u) << "the file was never listed";
    for (const SColumn& column : columns)
        EXPECT_GT(column.width, column.needed) << column.text.toStdString();
    EXPECT_GT(nameWidth, QFontMetrics(dialog->font()).horizontalAdvance(QStringLiteral("scan.ruv")));
}

// A name typed without an extension takes the extension of the file type chosen in the save
// dialog: the default type's, or the one the user picked.
TEST_F(FolderDialogTest, ASaveDialogAddsTheChosenTypesExtension) {
    const QString filter = QStringLiteral("Tiff Files (*.tif)|*.tif|JPEG Files (*.jpg)|*.jpg||");
    struct Case {
        int type;
        QString typed;
        QString saved;
    } cases[] = {
        {0, QStringLiteral("scan"), QStringLiteral("scan.tif")},
        {1, QStringLiteral("scan"), QStringLiteral("scan.jpg")},
        {1, QStringLiteral("scan.tif"), QStringLiteral("scan.tif")},
    };
    for (const Case& c : cases) {
        std::unique_ptr<CKSFileDialog> dialog(CreateFileDialog(QStringLiteral("Scan1"), false, QStringLiteral(".tif"),
                                                               OFN_OVERWRITEPROMPT, filter, nullptr, -1, QString()));
        ASSERT_TRUE(dialog);
        dialog->SetInitialFolder(Folder("first"));
        const int result = RunWith(dialog.get(), [&] {
            auto* types = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            auto* name = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            ASSERT_TRUE(types && name);
            types->setCurrentIndex(c.type);
            emit types->activated(c.type);
            name->setText(c.typed);
            static_cast<QDialog*>(dialog.get())->accept();
        });
        EXPECT_EQ(result, 1);
        EXPECT_EQ(dialog->GetPathName().toStdString(), (Folder("first") + "/" + c.saved).toStdString()) << c.type;
    }
}
