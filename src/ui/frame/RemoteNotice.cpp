#include "ui/frame/RemoteNotice.h"

#include <algorithm>
#include <vector>

#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QMargins>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRect>
#include <QScreen>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include "core/TraceLog.h"
#include "platform/StringConversions.h"
#include "ui/frame/AppLink.h"
#include "ui/kit/AppWindows.h"

namespace {

// Room kept between the notice and the main window or the screen's edge.
constexpr int kNoticeGap = 8;
const QSize kWantedNoticeSize(420, 180);
const QSize kMinimumNoticeSize(240, 110);
// The window manager's frame (borders and title bar) when the main window shows none.
const QMargins kAssumedDecoration(1, 20, 1, 5);

struct SNoticeLine {
    QString text;
    int count = 0;
};

QString LineText(const SNoticeLine& line) {
    return line.count > 1 ? QStringLiteral("%1 (%2 times)").arg(line.text).arg(line.count) : line.text;
}

class CRemoteNotice : public QDialog {
public:
    explicit CRemoteNotice(QWidget* parent)
        : QDialog(parent, Qt::Tool | Qt::WindowDoesNotAcceptFocus | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) {
        setObjectName(QStringLiteral("RemoteNotice"));
        setWindowTitle(QString::fromStdU16String(GetProductName()));
        setModal(false);
        setAttribute(Qt::WA_ShowWithoutActivating);
        setFocusPolicy(Qt::NoFocus);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(6, 6, 6, 6);
        m_pText = new QPlainTextEdit(this);
        m_pText->setReadOnly(true);
        m_pText->setFocusPolicy(Qt::NoFocus);
        m_pText->setLineWrapMode(QPlainTextEdit::WidgetWidth);
        m_pText->setObjectName(QStringLiteral("RemoteNoticeText"));
        m_pText->setAccessibleName(QStringLiteral("Remote requests not carried out"));
        layout->addWidget(m_pText);
        auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
        QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
        ok->setObjectName(QStringLiteral("RemoteNoticeOk"));
        ok->setFocusPolicy(Qt::NoFocus);
        ok->setAutoDefault(false);
        layout->addWidget(buttons);
        connect(buttons, &QDialogButtonBox::accepted, this, [] { DismissRemoteNotice(); });
        connect(this, &QDialog::rejected, this, [] { DismissRemoteNotice(); });
        resize(kWantedNoticeSize);
    }

    void Add(const QString& text) {
        auto same = std::find_if(m_lines.begin(), m_lines.end(), [&](const SNoticeLine& l) { return l.text == text; });
        if (same == m_lines.end()) {
            m_lines.push_back({text, 1});
            m_pText->appendPlainText(text);
            return;
        }
        ++same->count;
        // The counted line is rewritten in place; the view stays where the operator left it.
        QTextBlock block = m_pText->document()->findBlockByNumber(static_cast<int>(same - m_lines.begin()));
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.insertText(LineText(*same));
    }

    QString Text() const {
        QStringList lines;
        for (const SNoticeLine& line : m_lines)
            lines << LineText(line);
        return lines.join(QLatin1Char('\n'));
    }

    void Clear() {
        m_lines.clear();
        m_pText->clear();
    }

    // Beside the main window where the screen has room. The notice's frame is taken to be
    // the main window's (the same window manager draws both); the inside is placed, which
    // leaves no doubt whether a position means the frame or the inside.
    void Place() {
        QWidget* main = parentWidget() ? parentWidget()->window() : nullptr;
        QScreen* screen = main && main->screen() ? main->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const bool beside = main && main->isVisible();
        const QRect mainFrame = beside ? main->frameGeometry() : QRect();
        QMargins decoration = kAssumedDecoration;
        if (beside && main->frameGeometry() != main->geometry()) {
            const QRect inside = main->geometry();
            decoration = QMargins(inside.left() - mainFrame.left(), inside.top() - mainFrame.top(),
                                  mainFrame.right() - inside.right(), mainFrame.bottom() - inside.bottom());
        }
        const QSize frameExtra(decoration.left() + decoration.right(), decoration.top() + decoration.bottom());
        const QRect frame = PlaceRemoteNotice(screen->availableGeometry(), mainFrame, kWantedNoticeSize + frameExtra,
                                              kMinimumNoticeSize + frameExtra);
        setGeometry(frame.marginsRemoved(decoration));
    }

    void ShowWithoutFocus() {
        Place();
        show();
    }

private:
    QPlainTextEdit* m_pText;
    std::vector<SNoticeLine> m_lines;
};

QPointer<CRemoteNotice>& Notice() {
    static QPointer<CRemoteNotice> notice;
    return notice;
}

} // namespace

QRect PlaceRemoteNotice(const QRect& screen, const QRect& mainFrame, const QSize& wanted, const QSize& minimum) {
    const QRect corner(screen.right() + 1 - wanted.width(), screen.bottom() + 1 - wanted.height(), wanted.width(),
                       wanted.height());
    if (!mainFrame.isValid() || !screen.intersects(mainFrame))
        return corner;
    const QRect main = mainFrame.intersected(screen);
    // The strips of the screen beside the main window, each with the place a notice takes in
    // it: right and left at the main window's top, below and above at its right edge.
    struct SStrip {
        QRect area;
        bool vertical;
    };
    const SStrip strips[] = {
        {QRect(QPoint(main.right() + 1 + kNoticeGap, screen.top()), screen.bottomRight()), true},
        {QRect(screen.topLeft(), QPoint(main.left() - 1 - kNoticeGap, screen.bottom())), true},
        {QRect(QPoint(screen.left(), main.bottom() + 1 + kNoticeGap), screen.bottomRight()), false},
        {QRect(screen.topLeft(), QPoint(screen.right(), main.top() - 1 - kNoticeGap)), false},
    };
    QRect best;
    long long bestArea = 0;
    for (const SStrip& strip : strips) {
        const QRect& area = strip.area;
        if (area.width() < minimum.width() || area.height() < minimum.height())
            continue;
        const QSize size(std::min(wanted.width(), area.width()), std::min(wanted.height(), area.height()));
        QPoint at;
        if (strip.vertical)
            at = QPoint(area.left() == screen.left() ? area.right() + 1 - size.width() : area.left(),
                        std::clamp(main.top(), area.top(), area.bottom() + 1 - size.height()));
        else
            at = QPoint(std::clamp(main.right() + 1 - size.width(), area.left(), area.right() + 1 - size.width()),
                        area.top() == screen.top() ? area.bottom() + 1 - size.height() : area.top());
        const long long placedArea = static_cast<long long>(size.width()) * size.height();
        if (placedArea > bestArea) {
            bestArea = placedArea;
            best = QRect(at, size);
        }
    }
    return bestArea > 0 ? best : corner;
}

void ShowRemoteNotice(const std::u16string& text) {
    if (text.empty())
        return;
    TraceLog(0x400, "Remote notice: %s", WideToUtf8String(text).c_str());
    QPointer<CRemoteNotice>& notice = Notice();
    if (!notice)
        notice = new CRemoteNotice(GetAppMainWindow());
    notice->Add(QString::fromStdU16String(text));
    if (!notice->isVisible())
        notice->ShowWithoutFocus();
}

QWidget* GetRemoteNoticeWindow() {
    return Notice().data();
}

std::u16string GetRemoteNoticeText() {
    return Notice() ? Notice()->Text().toStdU16String() : std::u16string();
}

void DismissRemoteNotice() {
    if (!Notice())
        return;
    Notice()->Clear();
    Notice()->hide();
}
