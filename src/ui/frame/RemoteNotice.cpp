#include "ui/frame/RemoteNotice.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include "platform/StringConversions.h"
#include "core/TraceLog.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/AppWindows.h"

namespace {

class CRemoteNotice : public QDialog {
public:
    explicit CRemoteNotice(QWidget* parent) : QDialog(parent) {
        setObjectName(QStringLiteral("RemoteNotice"));
        setWindowTitle(QString::fromStdU16String(GetProductName()));
        setModal(false);
        setAttribute(Qt::WA_ShowWithoutActivating);
        auto* layout = new QVBoxLayout(this);
        m_pText = new QPlainTextEdit(this);
        m_pText->setReadOnly(true);
        m_pText->setObjectName(QStringLiteral("RemoteNoticeText"));
        layout->addWidget(m_pText);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("RemoteNoticeOk"));
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, [] { DismissRemoteNotice(); });
        resize(420, 200);
    }
    QPlainTextEdit* m_pText;
};

QPointer<CRemoteNotice>& Notice() {
    static QPointer<CRemoteNotice> notice;
    return notice;
}

} // namespace

void ShowRemoteNotice(const std::u16string& text) {
    if (text.empty())
        return;
    TraceLog(0x400, "Remote notice: %s", WideToUtf8String(text).c_str());
    QPointer<CRemoteNotice>& notice = Notice();
    if (!notice)
        notice = new CRemoteNotice(GetAppMainWindow());
    notice->m_pText->appendPlainText(QString::fromStdU16String(text));
    if (!notice->isVisible())
        notice->show();
}

QWidget* GetRemoteNoticeWindow() {
    return Notice().data();
}

std::u16string GetRemoteNoticeText() {
    return Notice() ? Notice()->m_pText->toPlainText().toStdU16String() : std::u16string();
}

void DismissRemoteNotice() {
    if (!Notice())
        return;
    Notice()->m_pText->clear();
    Notice()->hide();
}
