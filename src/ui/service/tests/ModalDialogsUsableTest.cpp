// Each modal dialog the program runs from its menus and windows is usable while it runs, the
// way the program runs it (RunModalDialog, the application's windows switched off): opened
// from the main frame or from a tool window such as the browser, it is enabled, Escape ends
// it and so does its Cancel button, and the windows come back on afterwards.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "ui/frame/SmallServiceDialogs.h"
#include "ui/kit/AppWindows.h"
#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/KSFileDialog.h"
#include "ui/kit/ModalDialog.h"
#include "ui/kit/OKCancel.h"
#include "ui/service/FocusCalibrationDialogs.h"
#include "ui/service/PreventiveMaintenanceWindow.h"
#include "ui/service/tests/UpkeepTestSupport.h"

namespace {

// The dialog's way out without a choice: its Cancel (id 2, a button box's Cancel, or a
// button named Cancel or Close).
QAbstractButton* CancelButtonOf(QDialog* dialog) {
    if (auto* button = qobject_cast<QAbstractButton*>(GetDlgItem(dialog, kIdCancel)))
        return button;
    for (QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>())
        for (auto role : {QDialogButtonBox::Cancel, QDialogButtonBox::Close})
            if (QAbstractButton* button = box->button(role); button && button->isVisible())
                return button;
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        const QString text = button->text().remove(QLatin1Char('&'));
        if (button->isVisible() && (text == QLatin1String("Cancel") || text == QLatin1String("Close")))
            return button;
    }
    return nullptr;
}

struct CDialogCase {
    const char* name;
    std::function<std::unique_ptr<QDialog>(QWidget* parent)> make;
    // The button that closes a dialog without a Cancel (0: its Cancel).
    int closeButton = 0;
};

class ModalDialogsUsableTest : public UpkeepTest {
protected:
    void SetUp() override {
        RegisterAppWindow(&m_frame);
        RegisterAppWindow(&m_browser);
        Plug("Sindral 540", 0);
        Open();
    }
    void TearDown() override {
        UnregisterAppWindow(&m_frame);
        UnregisterAppWindow(&m_browser);
    }

    // The main frame and a tool window (the browser), as registered application windows.
    QWidget m_frame;
    QWidget m_browser;
};

} // namespace

TEST_F(ModalDialogsUsableTest, EachDialogIsEnabledAndTakesEscapeAndItsCancelButton) {
    const CDialogCase cases[] = {
        {"choose location",
         [](QWidget* parent) {
             return std::unique_ptr<QDialog>(CreateFolderDialog(0, parent, QStringLiteral("Choose Location"),
                                                                QString(), QString(), QString()));
         }},
        {"focus calibration",
         [](QWidget* parent) { return std::make_unique<CFocusCaliDlg>(CFocusCaliDlg::kTemplateId, parent); }},
        {"focus calibration, two stages", [](QWidget* parent) { return std::make_unique<CVegaFocusCaliDlg>(parent); }},
        {"external white calibration",
         [](QWidget* parent) { return std::make_unique<CExternWhiteCaliDlg>(parent); }},
        {"white calibration choice",
         [](QWidget* parent) {
             auto dialog = std::make_unique<CSelWhiteCaliDlg>();
             dialog->setParent(parent, dialog->windowFlags());
             return std::unique_ptr<QDialog>(std::move(dialog));
         }},
        {"preventive maintenance",
         [this](QWidget* parent) {
             return std::make_unique<CPreventiveMaintenanceWindow>(m_scanner.get(), parent, &m_clock);
         },
         IDOK},
        {"confirmation", [](QWidget* parent) {
             auto dialog = std::make_unique<COKCancel>(parent);
             dialog->m_sMessage = QStringLiteral("Delete all frames?");
             return std::unique_ptr<QDialog>(std::move(dialog));
         }},
    };
    enum EWayOut { eEscape, eCancelButton };
    constexpr int kHung = 99;
    for (const CDialogCase& c : cases) {
        for (EWayOut way : {eEscape, eCancelButton}) {
            for (QWidget* parent : {&m_frame, &m_browser}) {
                SCOPED_TRACE(std::string(c.name) + (way == eEscape ? ", Escape" : ", Cancel") +
                             (parent == &m_frame ? ", from the main frame" : ", from the browser"));
                std::unique_ptr<QDialog> dialog = c.make(parent);
                ASSERT_TRUE(dialog);
                bool enabled = false;
                bool othersOff = false;
                bool hasCancel = false;
                QTimer::singleShot(0, dialog.get(), [&] {
                    QDialog* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                    if (!shown)
                        shown = dialog.get();
                    enabled = shown->isEnabled();
                    othersOff = !m_frame.isEnabled() && !m_browser.isEnabled();
                    QAbstractButton* cancel = c.closeButton
                                                  ? qobject_cast<QAbstractButton*>(GetDlgItem(shown, c.closeButton))
                                                  : CancelButtonOf(shown);
                    hasCancel = cancel && cancel->isEnabled();
                    if (way == eEscape) {
                        QWidget* focus = QApplication::focusWidget();
                        QTest::keyClick(focus && shown->isAncestorOf(focus) ? focus : shown, Qt::Key_Escape);
                    } else if (cancel) {
                        QTest::mouseClick(cancel, Qt::LeftButton);
                    }
                });
                // A dialog that takes no input would run for ever: this ends it with a result
                // no way out gives.
                QTimer::singleShot(5000, dialog.get(), [&] {
                    if (QWidget* modal = QApplication::activeModalWidget())
                        if (auto* shown = qobject_cast<QDialog*>(modal))
                            shown->done(kHung);
                });
                const int result = RunModalDialog(dialog.get());
                EXPECT_TRUE(enabled);
                EXPECT_TRUE(othersOff) << "the other windows take no input meanwhile";
                if (way == eCancelButton) {
                    EXPECT_TRUE(hasCancel) << "no usable Cancel or close button";
                }
                EXPECT_NE(result, kHung) << "the dialog did not end";
                if (way == eEscape || c.closeButton == 0) {
                    EXPECT_TRUE(result == QDialog::Rejected || result == IDCANCEL) << result;
                }
                EXPECT_TRUE(m_frame.isEnabled() && m_browser.isEnabled()) << "the windows are back on";
            }
        }
    }
}
