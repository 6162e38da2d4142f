// The dialog base: one initialisation, the data exchange both ways, OK refused while a
// value does not pass, numbered buttons and posted messages reaching WindowProc, Escape as
// Cancel, and RunModalDialog over it.
#include <gtest/gtest.h>

#include <vector>

#include <QCoreApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>

#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/ModalDialog.h"

namespace {

class CNumberDialog : public CDialog {
public:
    CNumberDialog() : CDialog(151) {
        auto* layout = new QVBoxLayout(this);
        m_edit = new QLineEdit(this);
        SetDlgItemId(m_edit, 1006);
        layout->addWidget(m_edit);
        m_extra = new QPushButton(QStringLiteral("Extra"), this);
        SetDlgItemId(m_extra, 3);
        layout->addWidget(m_extra);
        m_ok = new QPushButton(QStringLiteral("OK"), this);
        SetDlgItemId(m_ok, kIdOk);
        layout->addWidget(m_ok);
        // Wired the plain way as well: OK must still run once.
        connect(m_ok, &QPushButton::clicked, this, &QDialog::accept);
    }
    bool OnInitDialog() override {
        ++m_inits;
        return CDialog::OnInitDialog();
    }
    void DoDataExchange(CDataExchange* dx) override {
        ++(dx->m_bSaveAndValidate ? m_saves : m_loads);
        DDX_Text(dx, 1006, m_nValue);
    }
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override {
        m_messages.push_back({message, wParam, lParam});
        return CDialog::WindowProc(message, wParam, lParam, handled);
    }
    bool OnCommand(int id, int code) override {
        if (id == 3) {
            ++m_extraClicks;
            return true;
        }
        return CDialog::OnCommand(id, code);
    }

    struct Message {
        unsigned message;
        std::uintptr_t wParam;
        std::intptr_t lParam;
    };
    QLineEdit* m_edit;
    QPushButton* m_extra;
    QPushButton* m_ok;
    int m_nValue = 42;
    int m_inits = 0, m_loads = 0, m_saves = 0, m_extraClicks = 0;
    std::vector<Message> m_messages;
};

} // namespace

TEST(DialogBase, InitialisesOnceLoadsAndSavesTheMembers) {
    CNumberDialog dialog;
    EXPECT_EQ(dialog.GetTemplateId(), 151);
    ASSERT_TRUE(dialog.Create());
    ASSERT_TRUE(dialog.Create());
    EXPECT_EQ(dialog.m_inits, 1);
    EXPECT_EQ(dialog.m_loads, 1);
    EXPECT_EQ(dialog.m_edit->text(), QStringLiteral("42"));

    dialog.m_edit->setText(QStringLiteral(" 17 "));
    EXPECT_TRUE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.m_nValue, 17);
    dialog.m_edit->setText(QStringLiteral("seventeen"));
    EXPECT_FALSE(dialog.UpdateData(true));
    EXPECT_EQ(dialog.m_nValue, 17);
}

TEST(DialogBase, OkEndsOnlyWhenTheValuesPassAndRunsOnce) {
    CNumberDialog dialog;
    int result = 0;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.m_edit->setText(QStringLiteral("x"));
        QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
        // Refused: the dialog is still running.
        EXPECT_TRUE(dialog.isVisible());
        QTest::mouseClick(dialog.m_extra, Qt::LeftButton);
        dialog.m_edit->setText(QStringLiteral("5"));
        const int savesBefore = dialog.m_saves;
        QTest::mouseClick(dialog.m_ok, Qt::LeftButton);
        EXPECT_EQ(dialog.m_saves, savesBefore + 1);
    });
    result = RunModalDialog(&dialog);
    EXPECT_EQ(result, kIdOk);
    EXPECT_EQ(dialog.m_nValue, 5);
    EXPECT_EQ(dialog.m_extraClicks, 1);
    int commands = 0;
    for (const auto& m : dialog.m_messages)
        if (m.message == kWmCommand && (m.wParam & 0xFFFF) == 3 && (m.wParam >> 16) == kBnClicked)
            ++commands;
    EXPECT_EQ(commands, 1);
}

TEST(DialogBase, EscapeCancelsAndPostedMessagesReachWindowProc) {
    CNumberDialog dialog;
    QTimer::singleShot(0, &dialog, [&] {
        dialog.PostMessage(30315, 7, -2);
        QCoreApplication::sendPostedEvents(&dialog);
        dialog.m_edit->setText(QStringLiteral("99"));
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    EXPECT_EQ(dialog.DoModal(), kIdCancel);
    EXPECT_EQ(dialog.m_nValue, 42); // Cancel saves nothing
    bool posted = false;
    for (const auto& m : dialog.m_messages)
        posted |= m.message == 30315 && m.wParam == 7 && m.lParam == -2;
    EXPECT_TRUE(posted);
    EXPECT_EQ(dialog.SendMessage(kWmCommand, 3), 0);
    EXPECT_EQ(dialog.m_extraClicks, 1);
}

TEST(DialogBase, AFailedInitialisationIsNoRun) {
    struct CFailing : CDialog {
        CFailing() : CDialog(7) {}
        bool OnInitDialog() override { return false; }
    } dialog;
    EXPECT_EQ(dialog.DoModal(), -1);
    EXPECT_EQ(RunModalDialog(&dialog), -1);
}
