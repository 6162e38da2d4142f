// The rich tool tip: its markup as Qt reads it back (bold, italic, colours, rules, tabs,
// escaped text) and the display request that lets the owner give or withhold the text.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QHelpEvent>
#include <QLineEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QVBoxLayout>

#include "ui/kit/Dialog.h"
#include "ui/kit/DialogHelpers.h"
#include "ui/kit/PPToolTip.h"

namespace {
// The fragments of the rich text as Qt lays them out: text, bold, italic, colour.
struct Fragment {
    QString text;
    bool bold;
    bool italic;
    QColor colour;
};
std::vector<Fragment> Fragments(const QString& html) {
    QTextDocument document;
    document.setHtml(html);
    std::vector<Fragment> result;
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QTextCharFormat format = f.charFormat();
            result.push_back({f.text(), format.fontWeight() >= QFont::Bold, format.fontItalic(),
                              format.foreground().color()});
        }
    return result;
}
} // namespace

TEST(PPToolTipMarkup, ConvertsTheKitsTags) {
    struct Case {
        const char* markup;
        const char* html;
    };
    const Case cases[] = {
        {"plain", "<qt>plain</qt>"},
        {"<b>Scan 001</b><br>", "<qt><span style=\"font-weight:bold;\">Scan 001</span><br/></qt>"},
        {"<hr=180><br>", "<qt><hr width=\"180\"/><br/></qt>"},
        {"Size:<t><t>6 x 4", "<qt>Size:&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;&nbsp;6 x 4</qt>"},
        {"<ct=0x0000FF>red</ct>", "<qt><span style=\"color:#ff0000;\">red</span></qt>"},
        {"<cb=0xFF0000>on blue</cb>", "<qt><span style=\"background-color:#0000ff;\">on blue</span></qt>"},
        {"a<b & c>d", "<qt>a&lt;b &amp; c&gt;d</qt>"},
        {"<hr=x>", "<qt>&lt;hr=x&gt;</qt>"},
        {"<ct=zz>", "<qt>&lt;ct=zz&gt;</qt>"},
        {"<script>", "<qt>&lt;script&gt;</qt>"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(PPMarkupToRichText(QString::fromUtf8(c.markup)), QString::fromUtf8(c.html)) << c.markup;
}

TEST(PPToolTipMarkup, AMissingProfileReadsAsRedItalicsThenBlack) {
    // The card's way: the colour is switched, not closed, and the italics end first.
    const auto fragments = Fragments(PPMarkupToRichText(
        QStringLiteral("RGB:<t><i><ct=0x0000FF>Missing.icc</i><ct=0x000000> next<br><b>Bold</b>")));
    bool sawMissing = false, sawNext = false, sawBold = false;
    for (const Fragment& f : fragments) {
        if (f.text.contains(QStringLiteral("Missing.icc"))) {
            sawMissing = true;
            EXPECT_TRUE(f.italic);
            EXPECT_EQ(f.colour, QColor(255, 0, 0));
        }
        if (f.text.contains(QStringLiteral("next"))) {
            sawNext = true;
            EXPECT_FALSE(f.italic);
            EXPECT_EQ(f.colour, QColor(0, 0, 0));
        }
        if (f.text == QStringLiteral("Bold")) {
            sawBold = true;
            EXPECT_TRUE(f.bold);
            EXPECT_FALSE(f.italic);
        }
    }
    EXPECT_TRUE(sawMissing && sawNext && sawBold);
}

namespace {
class COwner : public CDialog {
public:
    COwner() : CDialog(385) {
        auto* layout = new QVBoxLayout(this);
        m_edit = new QLineEdit(this);
        SetDlgItemId(m_edit, 1663);
        layout->addWidget(m_edit);
    }
    std::intptr_t WindowProc(unsigned message, std::uintptr_t wParam, std::intptr_t lParam, bool& handled) override {
        if (message == kWmNotify) {
            auto* display = reinterpret_cast<CPPToolTipDisplay*>(lParam);
            if (display->hdr.m_nCode == kPPToolTipDisplayCode) {
                ++m_requests;
                m_id = display->hdr.m_nIdFrom;
                m_placeholder = display->ti->m_sTooltip;
                display->ti->m_sTooltip = m_answer;
                *display->pt += QPoint(0, 20);
                handled = true;
                return 0;
            }
        }
        return CDialog::WindowProc(message, wParam, lParam, handled);
    }
    QLineEdit* m_edit;
    QString m_answer;
    QString m_placeholder;
    int m_requests = 0;
    int m_id = 0;
};
} // namespace

TEST(PPToolTip, TheOwnerGivesTheTextBeforeTheTipShows) {
    COwner owner;
    CPPToolTip tip;
    ASSERT_TRUE(tip.Create(&owner));
    tip.SetColorBk(0xFFFFFF, 0xFFF7F0, 0xD0C0C0);
    EXPECT_EQ(tip.GetColorBk(1), 0xFFF7F0u);
    tip.AddTool(owner.m_edit, QStringLiteral("This text will be changing dynamically"));
    // The placeholder names nothing: it is not the control's tip text, from which a screen
    // reader's name of the control is read, while a tip with a text of its own is.
    EXPECT_FALSE(owner.m_edit->property(kToolTipTextProperty).isValid());
    tip.UpdateTipText(QStringLiteral("Output resolution"), owner.m_edit);
    EXPECT_EQ(owner.m_edit->property(kToolTipTextProperty).toString(), QStringLiteral("<qt>Output resolution</qt>"));
    tip.UpdateTipText(QStringLiteral("This text will be changing dynamically"), owner.m_edit);
    EXPECT_FALSE(owner.m_edit->property(kToolTipTextProperty).isValid());

    owner.m_answer = QStringLiteral("<b>Full text</b>");
    const QString shown = tip.ShowTipAt(owner.m_edit, QPoint(10, 10));
    EXPECT_EQ(owner.m_requests, 1);
    EXPECT_EQ(owner.m_id, 1663);
    EXPECT_EQ(owner.m_placeholder, QStringLiteral("This text will be changing dynamically"));
    // Shown as it is: blanks kept, lines broken only where the markup breaks them.
    EXPECT_EQ(shown, QStringLiteral("<div style=\"white-space:pre;\"><qt><span style=\"font-weight:bold;\">Full "
                                    "text</span></qt></div>"));
    EXPECT_EQ(tip.GetLastShownPoint(), QPoint(10, 30));

    // An empty answer shows nothing.
    owner.m_answer.clear();
    EXPECT_TRUE(tip.ShowTipAt(owner.m_edit, QPoint(10, 10)).isEmpty());
    EXPECT_TRUE(tip.GetLastShownText().isEmpty());
    // A widget without a tool asks nobody.
    QLineEdit other;
    EXPECT_TRUE(tip.ShowTipAt(&other, QPoint(1, 1)).isEmpty());
    EXPECT_EQ(owner.m_requests, 2);
}

namespace {
// Counts the tool tip events that get past the filters installed after it.
class CHoverRecorder : public QObject {
public:
    int m_hovers = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ToolTip)
            ++m_hovers;
        return false;
    }
};
} // namespace

TEST(PPToolTip, AHoverWithNothingToShowReachesTheControlsOwnTip) {
    COwner owner;
    CHoverRecorder recorder;
    owner.m_edit->installEventFilter(&recorder);
    CPPToolTip tip;
    ASSERT_TRUE(tip.Create(&owner));
    tip.AddTool(owner.m_edit, QStringLiteral("This text will be changing dynamically"));
    const auto hover = [&] {
        QHelpEvent event(QEvent::ToolTip, QPoint(5, 5), owner.m_edit->mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(owner.m_edit, &event);
    };

    // The owner withholds the text: the control's own tip gets the hover.
    hover();
    EXPECT_EQ(owner.m_requests, 1);
    EXPECT_EQ(recorder.m_hovers, 1);
    // The rich tip shows: the hover is its own.
    owner.m_answer = QStringLiteral("Whole name");
    hover();
    EXPECT_EQ(owner.m_requests, 2);
    EXPECT_EQ(recorder.m_hovers, 1);
    EXPECT_FALSE(tip.GetLastShownText().isEmpty());
}
