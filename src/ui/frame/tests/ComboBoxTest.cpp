// The combo box family: selection rules of the separator box, ids and the mirror of the
// themed box, drop-down widths and tool tips, and the domain boxes.
#include <algorithm>
#include <array>
#include <filesystem>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QToolTip>
#include <QPainter>
#include <QPixmap>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QTest>

#include "color/ProfileFiles.h"
#include "color/tests/ColorTestProfiles.h"
#include "core/LanguageCodePage.h"
#include "core/ResourceText.h"
#include "ui/frame/DomainComboBoxes.h"
#include "ui/frame/MirrorMenu.h"
#include "ui/frame/ThemeComboBox.h"
#include "ui/kit/PPToolTip.h"

namespace {

void Fill(QComboBox& box, std::initializer_list<const char*> texts) {
    for (const char* text : texts)
        box.addItem(QString::fromUtf8(text));
}

// 7 pixels per character, a scroll bar 17 pixels wide.
void UseSevenPixelMeasure(CExComboBox& box) {
    box.SetTextMeasurer([](const QString& text) { return 7 * static_cast<int>(text.size()); }, 17);
}

class CStringTableScope {
public:
    explicit CStringTableScope(std::initializer_list<std::pair<unsigned, const char16_t*>> strings) {
        auto table = std::make_shared<CResourceStringTable>();
        for (const auto& [id, text] : strings)
            table->Set(id, text);
        SetResourceStringTable(table);
    }
    ~CStringTableScope() { SetResourceStringTable(nullptr); }
};

class CMenuColorScope {
public:
    CMenuColorScope() : m_saved(GetMenuColorTable()) {
        GetMenuColorTable() = {0xFFFFFF, 0x000000, 0xFF0000, 0x808080};
    }
    ~CMenuColorScope() { GetMenuColorTable() = m_saved; }

private:
    std::array<COLORREF, 4> m_saved;
};

} // namespace

TEST(SeparatorComboBox, PickingAnUnselectableItemReturnsToASelectableOne) {
    CSeparatorComboBox box(kComboSeparatorMarker);
    Fill(box, {"A", "<!-!>", "<D!>B", "C"});
    ASSERT_EQ(box.GetLastValidSel(), 0);
    struct Case {
        int picked;
        int selection;
        bool answer;
    };
    // Each pick is the user's selection (a plain selection, not SetCurSel).
    for (const Case& c : {Case{1, 0, true}, Case{3, 3, true}, Case{2, 3, true}}) {
        box.setCurrentIndex(c.picked);
        EXPECT_EQ(box.ValidateSelection(), c.answer) << c.picked;
        EXPECT_EQ(box.currentIndex(), c.selection) << c.picked;
    }
    EXPECT_TRUE(box.DisableItem(2));
    EXPECT_EQ(box.itemText(2), QStringLiteral("<D!>B"));
    EXPECT_FALSE(box.EnableItem(1));
    EXPECT_EQ(box.itemText(1), QStringLiteral("<!-!>"));
    EXPECT_TRUE(box.EnableItem(2));
    EXPECT_EQ(box.itemText(2), QStringLiteral("B"));
    box.setCurrentIndex(2);
    EXPECT_TRUE(box.ValidateSelection());
    EXPECT_EQ(box.currentIndex(), 2);
    EXPECT_EQ(box.GetLastValidSel(), 2);
}

TEST(SeparatorComboBox, ALastValidSeparatorMovesTheSelectionInTheUsersDirection) {
    CSeparatorComboBox box(kComboSeparatorMarker);
    Fill(box, {"A", "<!-!>", "B", "<!-!>", "C"});
    EXPECT_EQ(box.SetCurSel(1), 1);
    box.setCurrentIndex(3);
    EXPECT_TRUE(box.ValidateSelection());
    EXPECT_EQ(box.currentIndex(), 2);

    // Picking upwards: the first selectable item before the last valid position.
    box.SetCurSel(3);
    box.setCurrentIndex(1);
    EXPECT_TRUE(box.ValidateSelection());
    EXPECT_EQ(box.currentIndex(), 2);

    // A last valid position beyond a refilled list: no selection, false.
    CSeparatorComboBox refilled(kComboSeparatorMarker);
    Fill(refilled, {"A", "<!-!>", "B", "C"});
    refilled.SetCurSel(3);
    refilled.clear();
    Fill(refilled, {"A", "<!-!>"});
    refilled.setCurrentIndex(1);
    EXPECT_FALSE(refilled.ValidateSelection());
    EXPECT_EQ(refilled.currentIndex(), -1);
}

// The closed box is as high as its selection field (the text height of its font, at most
// 14 pixels) with the style's frame round it: a large font gives a box lower than a plain
// one, a small font one that fits its text.
TEST(SeparatorComboBox, TheClosedBoxTakesTheHeightOfItsSelectionField) {
    for (int pixels : {7, 30}) {
        QFont font;
        font.setPixelSize(pixels);
        CSeparatorComboBox box(kComboSeparatorMarker);
        box.setFont(font);
        Fill(box, {"Hello"});
        const int field = std::min(14, QFontMetrics(font).height());
        EXPECT_EQ(box.GetItemHeight(-1), field) << pixels;
        QStyleOptionComboBox option;
        option.initFrom(&box);
        const int outer =
            box.style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(0, field), &box).height();
        EXPECT_EQ(box.sizeHint().height(), outer) << pixels;
        EXPECT_EQ(box.minimumSizeHint().height(), outer) << pixels;
        QComboBox plain;
        plain.setFont(font);
        plain.addItem(QStringLiteral("Hello"));
        if (pixels == 30) {
            EXPECT_LT(box.sizeHint().height(), plain.sizeHint().height());
        }
    }
}

TEST(SeparatorComboBox, MarkersMovesAndTheSelectionField) {
    CSeparatorComboBox box(kComboSeparatorMarker);
    Fill(box, {"x<D!>y", "<!-!>", "<D!>Off", "", "Last"});
    bool keep = false;
    EXPECT_FALSE(box.IsDisabledText(box.itemText(0), 0));
    EXPECT_FALSE(box.IsSeparatorText(box.itemText(0), 0, keep));
    EXPECT_TRUE(box.IsSelectableItem(0));
    EXPECT_TRUE(box.IsSeparatorText(QStringLiteral("<!-!>"), 1, keep));
    EXPECT_FALSE(keep);
    EXPECT_FALSE(box.IsSelectableItem(3)); // empty
    EXPECT_FALSE(box.IsSelectableIndex(-1));
    EXPECT_FALSE(box.IsSelectableIndex(5));

    EXPECT_TRUE(box.SelectLastSelectable());
    EXPECT_EQ(box.currentIndex(), 4);
    EXPECT_TRUE(box.SelectPreviousSelectable());
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_TRUE(box.SelectPreviousSelectable()); // item 0 is its own candidate
    EXPECT_EQ(box.currentIndex(), 0);
    EXPECT_TRUE(box.SelectNextSelectable());
    EXPECT_EQ(box.currentIndex(), 4);
    EXPECT_FALSE(box.SelectNextSelectable());
    EXPECT_EQ(box.GetLastValidSel(), 4);
    EXPECT_EQ(box.DeleteItem(5), -1);
    EXPECT_EQ(box.DeleteItem(3), 4);

    CSeparatorComboBox empty(QStringLiteral("-"));
    EXPECT_TRUE(empty.SelectNextSelectable());
    EXPECT_EQ(empty.GetLastValidSel(), 0);
    Fill(empty, {"-", "Model"});
    EXPECT_TRUE(empty.IsSeparatorAt(0));
}

TEST(SeparatorComboBox, EnablingKeepsTheItemDataAndTheSelection) {
    CSeparatorComboBox box(kComboSeparatorMarker);
    Fill(box, {"A", "B"});
    box.setItemData(1, 4711);
    box.SetCurSel(1);
    EXPECT_TRUE(box.DisableItem(1));
    EXPECT_EQ(box.itemData(1).toInt(), 4711);
    EXPECT_EQ(box.currentIndex(), 1);
    EXPECT_TRUE(box.EnableItem(1));
    EXPECT_EQ(box.itemData(1).toInt(), 4711);
}

TEST(ThemeComboBox, ItemIdsLiveInTheMirrorAndSurviveDisabling) {
    CThemeComboBox box;
    for (const char* text : {"A", "B", "C", "D", "E"})
        EXPECT_GE(box.AddItem(QString::fromUtf8(text)), 0);
    EXPECT_EQ(box.GetIdFromIndex(2), 2); // an added item's id is its position
    EXPECT_TRUE(box.SetItemId(3, 1000, kComboByPosition));
    EXPECT_EQ(box.GetIndexFromId(1000), 3);
    EXPECT_EQ(box.GetIdFromIndex(3), 1000);
    EXPECT_TRUE(box.DisableItem(3));
    EXPECT_EQ(box.GetIndexFromId(1000), 3);
    EXPECT_EQ(box.GetIdFromIndex(3), 1000);
    EXPECT_TRUE(box.GetMirror()->Find(3, kComboByPosition)->grayed);
    EXPECT_TRUE(box.EnableItem(3));
    EXPECT_FALSE(box.GetMirror()->Find(3, kComboByPosition)->grayed);
    EXPECT_EQ(box.GetIdFromIndex(-1), -1);
    EXPECT_EQ(box.GetIdFromIndex(5), -1);
    EXPECT_EQ(box.GetIndexFromId(999), -1);
    EXPECT_FALSE(box.SetItemId(1000, 7, 0x2));
    EXPECT_EQ(box.GetIndexOf(1000, 0), 3);
    EXPECT_EQ(box.GetIndexOf(4, kComboByPosition), 4);
    EXPECT_EQ(box.GetIndexOf(4, 0x8), -1);
    EXPECT_EQ(box.GetIdOf(3, kComboByPosition), 1000);
    EXPECT_EQ(box.GetIdOf(3, 0), 3);
    EXPECT_EQ(box.CheckMenuItem(1000, 0x8), 0);
    EXPECT_EQ(box.CheckMenuItem(3, kComboByPosition), 8);
    EXPECT_EQ(box.DeleteItem(0), 4);
    EXPECT_EQ(box.GetIndexFromId(1000), 2);
    EXPECT_TRUE(box.SelectLastSelectable());
    EXPECT_EQ(box.GetMirror()->m_nDefaultItem, 3);
}

TEST(ThemeComboBox, RebuildFillsAnEmptyListFromTheStringsAndIsNotReentrant) {
    CStringTableScope strings({{47066, u"Tiff"},
                               {47067, u"<D!>Jpeg"},
                               {47068, u"<!-!>"},
                               {47069, u"DNG"},
                               {47070, u"-1"},
                               {47071, u"X"}});
    CThemeComboBox box;
    CThemeComboBox other;
    other.AddItem(QStringLiteral("Only"));
    bool inner = true;
    QObject::connect(box.model(), &QAbstractItemModel::rowsInserted, [&] {
        if (box.count() == 1)
            inner = other.RebuildMenu(-1);
    });
    ASSERT_TRUE(box.RebuildMenu(47066));
    EXPECT_FALSE(inner); // a rebuild inside a rebuild is refused
    EXPECT_EQ(other.GetMirror()->GetCount(), 1);
    ASSERT_EQ(box.count(), 4);
    EXPECT_EQ(box.itemText(1), QStringLiteral("Jpeg"));
    EXPECT_TRUE(box.IsSelectableItem(1));
    int separators = 0;
    for (int i = 0; i < box.count(); ++i) {
        separators += box.GetMirror()->Find(i, kComboByPosition)->separator ? 1 : 0;
        EXPECT_NE(box.itemText(i), QStringLiteral("X"));
    }
    EXPECT_EQ(separators, 1);
    EXPECT_TRUE(box.IsMenuInSync());
    EXPECT_EQ(box.GetFirstStringId(), 47066);

    // A rebuild over a filled list shows the strings as the entries' texts.
    CThemeComboBox named;
    Fill(named, {"a", "b"});
    EXPECT_TRUE(named.RebuildMenu(47068));
    EXPECT_TRUE(named.GetMirror()->Find(0, kComboByPosition)->text.isEmpty() == false);
    EXPECT_EQ(named.GetMirror()->Find(1, kComboByPosition)->text, QStringLiteral("DNG"));
    EXPECT_EQ(named.itemText(1), QStringLiteral("b"));
}

TEST(ThemeComboBox, ImagesRenamesGuardsAndTheRegistry) {
    const std::size_t before = GetThemeComboBoxes().size();
    {
        CThemeComboBox box;
        EXPECT_EQ(GetThemeComboBoxes().size(), before + 1);
        EXPECT_EQ(GetThemeComboBoxes().back(), &box);
        EXPECT_EQ(box.AddItem(QStringLiteral("Plain"), 12345), 0); // no such picture: a plain entry
        EXPECT_TRUE(box.GetMirror()->Find(0, kComboByPosition)->image.isNull());
        EXPECT_EQ(box.SetItemText(0, QStringLiteral("Renamed")), 1);
        EXPECT_EQ(box.GetMirror()->Find(0, kComboByPosition)->text, QStringLiteral("Renamed"));

        box.ResetContent();
        EXPECT_FALSE(box.IsMenuInSync());
        {
            CSyncThemeComboBox sync(&box);
            Fill(box, {"One", "<!-!>", "<D!>Two"});
        }
        EXPECT_TRUE(box.IsMenuInSync());
        EXPECT_EQ(box.GetMirror()->GetCount(), 3);
        EXPECT_TRUE(box.GetMirror()->Find(1, kComboByPosition)->separator);
        EXPECT_TRUE(box.GetMirror()->Find(2, kComboByPosition)->grayed);
        EXPECT_EQ(box.GetMirror()->Find(2, kComboByPosition)->text, QStringLiteral("Two"));

        // Off the user-interface thread a rebuild changes nothing.
        bool answer = true;
        std::thread worker([&] { answer = box.RebuildMenu(-1); });
        worker.join();
        EXPECT_FALSE(answer);
    }
    EXPECT_EQ(GetThemeComboBoxes().size(), before);
    RedrawThemedComboBoxes(); // touches no destroyed box

    QComboBox plain;
    EXPECT_EQ(AddComboString(QStringLiteral("a"), &plain), 0);
    EXPECT_EQ(AddComboSeparator(&plain, QString()), 1);
    EXPECT_EQ(plain.itemText(1), QString());
    EXPECT_FALSE(DisableComboItem(&plain, 0));
    EXPECT_FALSE(SetComboItemId(&plain, 0, 5));
    EXPECT_EQ(AddComboString(QStringLiteral("a"), nullptr), -1);
    CThemeComboBox themed;
    EXPECT_EQ(AddComboSeparator(&themed, QString()), 0);
    EXPECT_EQ(themed.itemText(0), QStringLiteral("<!-!>"));
    EXPECT_EQ(AddComboString(QStringLiteral("b"), &themed), 1);
    EXPECT_TRUE(SetComboItemId(&themed, 1, 77));
    EXPECT_TRUE(DisableComboItem(&themed, 1));
    EXPECT_EQ(themed.GetIdFromIndex(1), 77);
    ResetComboBox(&themed);
    EXPECT_EQ(themed.count(), 0);
}

TEST(ThemeComboBox, TheLanguageCodePageRepairsTemplateTextsOnce) {
    CThemeComboBox box;
    // Template texts: Cyrillic of code page 1251 read as the Western page.
    Fill(box, {"\xc3\x8f\xc3\xb0\xc3\xa8", "<!-!>"});
    box.setItemData(0, 99);
    SetLanguageCodePage(-1);
    box.ApplyLanguageCodePage();
    EXPECT_FALSE(box.IsCodePageApplied());
    EXPECT_EQ(box.itemText(0), QString::fromUtf8("\xc3\x8f\xc3\xb0\xc3\xa8"));

    SetLanguageCodePage(1251);
    box.ApplyLanguageCodePage();
    SetLanguageCodePage(-1);
    if (!box.IsCodePageApplied())
        GTEST_SKIP() << "this system cannot decode code page 1251";
    EXPECT_EQ(box.itemText(0), QString::fromUtf8("При"));
    EXPECT_EQ(box.itemText(1), QStringLiteral("<!-!>"));
    EXPECT_EQ(box.itemData(0).toInt(), 99);
}

TEST(ExComboBox, DropDownWidthsFollowTheWidestStrippedText) {
    CExComboBox extended;
    CThemeComboBox themed;
    UseSevenPixelMeasure(extended);
    UseSevenPixelMeasure(themed);
    EXPECT_EQ(extended.GetMaxItemWidth(nullptr), 7); // empty: the width of "="
    EXPECT_EQ(themed.GetMaxItemWidth(nullptr), 63);  // and the image column
    Fill(extended, {"ab", "<D!>===Heading", "<!-!>"});
    Fill(themed, {"ab", "<D!>===Heading", "<!-!>"});
    int widest = -2;
    EXPECT_EQ(extended.GetMaxItemWidth(&widest), 56);
    EXPECT_EQ(widest, 1);
    EXPECT_EQ(themed.GetMaxItemWidth(nullptr), 112);
    extended.setMaxVisibleItems(2);
    themed.setMaxVisibleItems(2);
    EXPECT_EQ(extended.GetMaxItemWidth(nullptr), 72);
    EXPECT_EQ(themed.GetMaxItemWidth(nullptr), 128);
    extended.FitDroppedWidth();
    EXPECT_EQ(extended.view()->minimumWidth(), 72);

    // Of two equally wide items the first is the widest.
    EXPECT_EQ(ComputeDropDownWidth(
                  {QStringLiteral("abc"), QStringLiteral("xyz")},
                  [](const QString& t) { return 7 * static_cast<int>(t.size()); }, 0, &widest),
              28);
    EXPECT_EQ(widest, 0);
}

TEST(ExComboBox, ToolTipTextsFollowTheBoxState) {
    CMenuColorScope colors;
    CExComboBox box;
    Fill(box, {"Long name"});
    box.setCurrentIndex(0);
    EXPECT_EQ(box.GetToolTipText(QStringLiteral("Long name"), 0),
              QStringLiteral("<ct=0x0><cb=0xffffff>Long name</ct></cb>"));
    box.NoteSelectionDrawn(true);
    EXPECT_EQ(box.GetToolTipText(QStringLiteral("Long name"), 0),
              QStringLiteral("<ct=0x0><cb=0xff0000>Long name</ct></cb>"));
    box.setEnabled(false);
    EXPECT_EQ(box.GetToolTipText(QStringLiteral("Long name"), 0),
              QStringLiteral("<ct=0x808080><cb=0xffffff>Long name</ct></cb>"));
}

// The tool tip label the toolkit shows now, or null.
QWidget* ShownTipLabel() {
    for (QWidget* widget : QApplication::topLevelWidgets())
        if (widget->objectName() == QLatin1String("qtooltip_label") && widget->isVisible())
            return widget;
    return nullptr;
}

TEST(ExComboBox, TheTipShowsOverTheBoxWhenTheSelectionIsCut) {
    CMenuColorScope colors;
    QWidget window;
    CExComboBox box(&window);
    box.setGeometry(20, 30, 100, 22);
    Fill(box, {"wide", "narrow", ""});
    box.SetTextMeasurer([](const QString& t) { return t == QLatin1String("wide") ? 78 : 77; });
    window.show();
    QPoint point;
    QString text;
    box.setCurrentIndex(-1);
    EXPECT_FALSE(box.OnToolTipDisplay(point, text)); // no selection
    box.setCurrentIndex(0);
    ASSERT_TRUE(box.OnToolTipDisplay(point, text));
    EXPECT_EQ(point, box.mapToGlobal(QPoint(0, 0)) + QPoint(2, 2));
    EXPECT_EQ(text, QStringLiteral("<ct=0x0><cb=0xffffff>wide</ct></cb>"));
    // The shown tip carries the box's font.
    QFont font(QStringLiteral("Serif"));
    font.setPointSize(13);
    box.setFont(font);
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), box.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&box, &help);
    EXPECT_TRUE(QToolTip::text().startsWith(QStringLiteral("<div style=\"white-space:pre; font-family:'Serif'; font-size:13pt;\">")))
        << QToolTip::text().toStdString();
    EXPECT_TRUE(QToolTip::text().contains(QStringLiteral(">wide</span>")));
    // The shown tip lies over the closed box, 2 pixels in, not below the pointer.
    QWidget* label = ShownTipLabel();
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->geometry().topLeft(), box.mapToGlobal(QPoint(0, 0)) + QPoint(2, 2));
    QToolTip::hideText();
    box.setCurrentIndex(1);
    EXPECT_FALSE(box.OnToolTipDisplay(point, text));
    EXPECT_TRUE(text.isEmpty());
    box.setCurrentIndex(2);
    EXPECT_FALSE(box.OnToolTipDisplay(point, text));
}

// The tip label on the screen, with the colour of the middle of its left frame edge.
QColor FrameOfShownTip(QString* text = nullptr) {
    if (QWidget* label = ShownTipLabel()) {
        if (text)
            *text = QToolTip::text();
        return label->grab().toImage().pixelColor(0, label->height() / 2);
    }
    return {};
}

TEST(ExComboBox, TheKitsTipIsFramedInGreyWhileTheSelectionShowsHighlighted) {
    CMenuColorScope colors;
    QWidget window;
    CExComboBox box(&window);
    box.setGeometry(20, 30, 100, 22);
    Fill(box, {"wide"});
    box.SetTextMeasurer([](const QString&) { return 78; });
    box.setCurrentIndex(0);
    window.show();
    auto hover = [&] {
        QToolTip::hideText();
        QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), box.mapToGlobal(QPoint(5, 5)));
        QCoreApplication::sendEvent(&box, &help);
    };
    const QColor plain = QApplication::palette().color(QPalette::Active, QPalette::ToolTipText);
    ASSERT_NE(plain, QColor(128, 128, 128));
    struct Case {
        bool highlighted;
        bool enabled;
        QColor frame;
        const char* background; // of the text, from the menu colours
    };
    for (const Case& c : {Case{true, true, QColor(128, 128, 128), "#0000ff"}, Case{false, true, plain, "#ffffff"},
                          Case{true, false, plain, "#ffffff"}}) {
        SCOPED_TRACE(testing::Message() << c.highlighted << c.enabled);
        box.setEnabled(c.enabled);
        box.NoteSelectionDrawn(c.highlighted);
        hover();
        QString shown;
        EXPECT_EQ(FrameOfShownTip(&shown), c.frame);
        EXPECT_TRUE(shown.contains(QStringLiteral("background-color:") + QLatin1String(c.background)))
            << shown.toStdString();
        EXPECT_EQ(box.GetComboToolTip().GetLastShownText(), shown);
    }
    // A plain tip of the kit afterwards keeps the kit's own frame.
    CPPToolTip other;
    QLabel label(QStringLiteral("x"), &window);
    label.setGeometry(0, 0, 40, 20);
    other.Create(&window);
    other.AddTool(&label, QStringLiteral("plain"));
    box.setEnabled(true);
    box.NoteSelectionDrawn(true);
    hover();
    QToolTip::hideText();
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), label.mapToGlobal(QPoint(5, 5)));
    QCoreApplication::sendEvent(&label, &help);
    EXPECT_EQ(FrameOfShownTip(), plain);
    QToolTip::hideText();
}

TEST(DomainComboBoxes, FirstEntryModeAndTheTipIndent) {
    CFrameComboBox box;
    EXPECT_FALSE(box.SetFirstEntryMode(true)); // empty
    box.AddItem(QStringLiteral("Colour"));
    box.AddItem(QStringLiteral("Grey"));
    box.setCurrentIndex(1);
    EXPECT_FALSE(box.IsFirstEntryMarked());
    box.setCurrentIndex(0);
    EXPECT_TRUE(box.IsFirstEntryMarked());
    EXPECT_TRUE(box.GetMirror()->m_bImageColumn);
    EXPECT_EQ(box.GetToolTipIndent(), CMirrorMenu::kImageWidth + 12);
    EXPECT_FALSE(box.SetFirstEntryMode(false));
    EXPECT_EQ(box.GetToolTipIndent(), 0);
}

TEST(DomainComboBoxes, SetupHeadingsAndCommandEntries) {
    CSetupComboBox box;
    for (const char* text :
         {"<D!>===Portraits===", "Soft", "<!-!>", "Save", "new SETUP...", "Delete setup..."})
        box.AddItem(QString::fromUtf8(text));
    bool keep = false;
    EXPECT_TRUE(box.IsSeparatorText(box.itemText(0), 0, keep));
    EXPECT_TRUE(keep);
    EXPECT_FALSE(box.IsSelectableItem(0));
    const CMirrorEntry* heading = box.GetMirror()->Find(0, kComboByPosition);
    EXPECT_FALSE(heading->separator);
    EXPECT_TRUE(heading->grayed);
    EXPECT_EQ(heading->text, QStringLiteral("===Portraits==="));
    EXPECT_TRUE(box.GetMirror()->Find(2, kComboByPosition)->separator);
    keep = false;
    EXPECT_FALSE(box.IsSeparatorText(QString(), 0, keep));
    box.setCurrentIndex(0);
    EXPECT_TRUE(box.ValidateSelection());
    EXPECT_EQ(box.currentIndex(), 1);

    box.setCurrentIndex(-1);
    EXPECT_FALSE(box.IsSaveSelected() || box.IsNewSetupSelected() || box.IsDeleteSetupSelected());
    box.setCurrentIndex(3);
    EXPECT_TRUE(box.IsSaveSelected());
    box.setCurrentIndex(4);
    EXPECT_TRUE(box.IsNewSetupSelected());
    box.setCurrentIndex(5);
    EXPECT_TRUE(box.IsDeleteSetupSelected());
    EXPECT_FALSE(box.IsSaveSelected());
    EXPECT_EQ(GetNewSetupCaption(), QStringLiteral("New setup..."));
}

// What a screen reader reads of each list item: the shown text, whichever box of the family
// holds it and however the item got its marker.
TEST(SeparatorComboBox, ItemsAreReadWithoutTheirMarkers) {
    const auto readTexts = [](QComboBox& box) {
        QStringList texts;
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(box.view());
        QAccessibleTableInterface* table = list ? list->tableInterface() : nullptr;
        for (int row = 0; table && row < box.count(); ++row) {
            QAccessibleInterface* cell = table->cellAt(row, 0);
            texts << (cell ? cell->text(QAccessible::Name) : QStringLiteral("?"));
        }
        return texts;
    };
    CSeparatorComboBox separator(kComboSeparatorMarker);
    Fill(separator, {"One", "<!-!>", "<D!>Two", "x<D!>y"});
    EXPECT_EQ(readTexts(separator), (QStringList{"One", QStringLiteral("\u2014"), "Two", "x<D!>y"}));
    // Disabled later (the save dialog's format list) and enabled again.
    ASSERT_TRUE(separator.DisableItem(0));
    EXPECT_EQ(readTexts(separator).at(0), QStringLiteral("One"));
    ASSERT_TRUE(separator.EnableItem(2));
    EXPECT_EQ(readTexts(separator).at(2), QStringLiteral("Two"));

    CThemeComboBox themed(kComboSeparatorMarker);
    themed.AddItem(QStringLiteral("Images"));
    themed.AddItem(QStringLiteral("Layered"));
    themed.SetItemEnabled(1, false);
    EXPECT_EQ(themed.itemText(1), QStringLiteral("<D!>Layered"));
    EXPECT_EQ(readTexts(themed), (QStringList{"Images", "Layered"}));

    CSetupComboBox setups;
    setups.AddItem(QStringLiteral("<D!>===Portraits==="));
    setups.AddItem(QStringLiteral("Soft"));
    EXPECT_EQ(readTexts(setups), (QStringList{"===Portraits===", "Soft"}));

    // Keeping the read texts tells the owner nothing a plain box would not.
    const auto changesOfText = [](QComboBox& box) {
        box.addItem(QStringLiteral("A"));
        box.addItem(QStringLiteral("B"));
        QSignalSpy spy(&box, &QComboBox::currentTextChanged);
        box.setItemText(0, QStringLiteral("<D!>A"));
        box.addItem(QStringLiteral("C"));
        return spy.count();
    };
    QComboBox plain;
    CSeparatorComboBox marked(kComboSeparatorMarker);
    EXPECT_EQ(changesOfText(marked), changesOfText(plain));
}

TEST(DomainComboBoxes, ColourProfileNotesShowInTheTipAndAreFreedOnce) {
    CMenuColorScope colors;
    const int live = GetLiveComboItemNoteCount();
    {
        CColorProfileComboBox box;
        box.AddItem(QStringLiteral("Monitor"));
        box.AddItem(QStringLiteral("Printer"));
        box.AddItem(QStringLiteral("Scanner"));
        SetComboItemNote(&box, 0, QStringLiteral("sRGB"));
        SetComboItemNote(&box, 2, QStringLiteral("old"));
        SetComboItemNote(&box, 2, QStringLiteral("Wide"));
        EXPECT_EQ(GetLiveComboItemNoteCount(), live + 2);
        box.SetTextMeasurer([](const QString&) { return 10; });
        box.resize(200, 22);
        box.setCurrentIndex(0);
        QPoint point;
        QString text;
        ASSERT_TRUE(box.OnToolTipDisplay(point, text)); // short, but noted
        EXPECT_EQ(text, QStringLiteral("<ct=0x0><cb=0xffffff>Monitor  (sRGB)</ct></cb>"));
        box.setCurrentIndex(1);
        EXPECT_FALSE(box.OnToolTipDisplay(point, text));

        // Disabling and renaming keep the notes with their items.
        EXPECT_TRUE(box.DisableItem(0));
        box.SetItemText(2, QStringLiteral("Scanner 2"));
        ASSERT_NE(GetComboItemNote(&box, 0), nullptr);
        EXPECT_EQ(*GetComboItemNote(&box, 0), QStringLiteral("sRGB"));
        EXPECT_EQ(*GetComboItemNote(&box, 2), QStringLiteral("Wide"));
        EXPECT_EQ(box.DeleteItem(2), 2);
        EXPECT_EQ(GetLiveComboItemNoteCount(), live + 1);
        FreeComboItemStrings(&box);
        EXPECT_EQ(GetLiveComboItemNoteCount(), live);
        EXPECT_EQ(GetComboItemNote(&box, 0), nullptr);
        SetComboItemNote(&box, 1, QStringLiteral("kept until the box goes"));
    }
    EXPECT_EQ(GetLiveComboItemNoteCount(), live);
    FreeComboItemStrings(nullptr);
    QComboBox plain;
    Fill(plain, {"a"});
    plain.setItemData(0, 12345);
    FreeComboItemStrings(&plain); // other item data is never taken for a note
    EXPECT_EQ(plain.itemData(0).toInt(), 12345);
    EXPECT_EQ(GetLiveComboItemNoteCount(), live);
}

TEST(DomainComboBoxes, ListsDrawWithoutFailingInEveryState) {
    CSetupComboBox setup;
    COptimizeComboBox optimize;
    CFrameComboBox frame;
    for (CThemeComboBox* box : {static_cast<CThemeComboBox*>(&setup), static_cast<CThemeComboBox*>(&optimize),
                                static_cast<CThemeComboBox*>(&frame)}) {
        for (const char* text : {"<D!>===Head", "One", "<!-!>", "<D!>Off", "Two\tCtrl+T"})
            box->AddItem(QString::fromUtf8(text));
        box->CheckMenuItem(1, kComboByPosition | 0x8);
        box->setCurrentIndex(1);
        box->resize(160, 24);
        QImage image(160, 24, QImage::Format_RGB32);
        image.fill(Qt::black);
        box->render(&image);
        // The closed box shows the entry's text on a light face.
        EXPECT_NE(image.pixelColor(80, 12), QColor(Qt::black));
    }
}

namespace {

// A camera-model-like box that takes the arrow keys for itself.
class CHookingComboBox : public CThemeComboBox {
public:
    CHookingComboBox() : CThemeComboBox(QStringLiteral("-")) {}
    bool HooksDownArrow() const override { return true; }
    void OnHookedArrowKey() override { ++m_hooked; }
    int m_hooked = 0;
};

} // namespace

TEST(SeparatorComboBox, HookedArrowKeysGoToTheHook) {
    CHookingComboBox box;
    box.AddItem(QStringLiteral("A"));
    box.AddItem(QStringLiteral("B"));
    box.show();
    box.activateWindow();
    box.setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return box.hasFocus(); }, 5000));
    QTest::keyRelease(&box, Qt::Key_Down);
    EXPECT_EQ(box.m_hooked, 1);
    QTest::keyRelease(&box, Qt::Key_Up); // not hooked: the default processing
    EXPECT_EQ(box.m_hooked, 1);
}

TEST(ThemeComboBox, RedrawThemedComboBoxesRepairsOnlyVisibleBoxes) {
    CThemeComboBox shown;
    CThemeComboBox hidden;
    for (CThemeComboBox* box : {&shown, &hidden})
        box->addItem(QString::fromUtf8("\xc3\x8f\xc3\xb0\xc3\xa8"));
    shown.show();
    SetLanguageCodePage(1251);
    RedrawThemedComboBoxes();
    SetLanguageCodePage(-1);
    if (!shown.IsCodePageApplied())
        GTEST_SKIP() << "this system cannot decode code page 1251";
    EXPECT_EQ(shown.itemText(0), QString::fromUtf8("При"));
    EXPECT_EQ(hidden.itemText(0), QString::fromUtf8("\xc3\x8f\xc3\xb0\xc3\xa8"));
    EXPECT_FALSE(hidden.IsCodePageApplied());
}

TEST(MirrorMenu, EntriesDrawLikeMenuItems) {
    CMenuColorScope colors; // background white, text black, highlight blue, grey 0x808080
    CMirrorMenu menu;
    menu.m_bImageColumn = true;
    QImage image(120, 20, QImage::Format_RGB32);
    QPainter painter(&image);
    CComboDrawItem item;
    item.painter = &painter;
    item.rect = QRect(0, 0, 120, 20);
    item.itemId = 0;

    CMirrorEntry pictured;
    pictured.text = QStringLiteral("Colour");
    QPixmap red(16, 16);
    red.fill(Qt::red);
    pictured.image = red;
    menu.DrawEntry(item, pictured);
    EXPECT_EQ(image.pixelColor(12, 10), QColor(Qt::red)); // the image column
    EXPECT_EQ(image.pixelColor(118, 1), QColor(Qt::white));

    item.state = ODS_SELECTED;
    menu.DrawEntry(item, pictured);
    EXPECT_EQ(image.pixelColor(118, 1), QColor(0, 0, 255)); // highlight 0xFF0000 is blue

    CMirrorEntry separator;
    separator.separator = true;
    item.state = 0;
    menu.DrawEntry(item, separator);
    EXPECT_EQ(image.pixelColor(60, 10), QColor(128, 128, 128));
    EXPECT_EQ(image.pixelColor(60, 3), QColor(Qt::white));

    // A checked entry without image shows its mark in the column; the text starts after it.
    CMirrorEntry checked;
    checked.text = QStringLiteral("\u2588\u2588\u2588");
    item.state = ODS_CHECKED;
    menu.DrawEntry(item, checked);
    int dark = 0;
    for (int y = 0; y < 20; ++y)
        for (int x = 2; x < 22; ++x)
            dark += image.pixelColor(x, y).lightness() < 128 ? 1 : 0;
    EXPECT_GT(dark, 3);
    EXPECT_EQ(menu.GetTextOffset(), CMirrorMenu::kImageWidth + 12);
    menu.m_bImageColumn = false;
    EXPECT_EQ(menu.GetTextOffset(), 4);
}

namespace profile_combos_test {

// The four profile lists take each profile of the colour folder by its class and space;
// the program's own grey profiles are in none of them.
TEST(ProfileCombos, EveryProfileGoesToTheListOfItsKind) {
    const std::string scanner = colortest::SaveSRGB("Test Scanner.icc", cmsSigInputClass, "Test Scanner");
    const std::string monitor = colortest::SaveSRGB("Test Monitor.icc", cmsSigDisplayClass, "Test Monitor");
    const std::string grey = colortest::SaveGray("Test Grey.icc", "Test Grey");
    const std::string own = colortest::SaveGray("Quorax GrayProfile Output.icm", "Own Grey");
    CColorProfileComboBox input, rgb, cmyk, gray;
    input.AddItem(QStringLiteral("stale"));
    bool separators[4] = {true, false, false, false};
    FillProfileCombos(&input, &rgb, &cmyk, &gray, separators, true, true);
    const auto texts = [](const CColorProfileComboBox& box) {
        QStringList list;
        for (int i = 0; i < box.count(); ++i)
            list << box.itemText(i);
        return list;
    };
    EXPECT_FALSE(separators[0]); // used by the first input entry
    ASSERT_GE(input.count(), 3);
    EXPECT_EQ(input.itemText(0), QString::fromStdString(GetNoneProfileText()));
    EXPECT_TRUE(input.IsSeparatorAt(1));
    EXPECT_FALSE(texts(input).contains(QStringLiteral("stale")));
    const int scannerAt = input.findText(QStringLiteral("Test Scanner"));
    ASSERT_GE(scannerAt, 0);
    ASSERT_NE(GetComboItemNote(&input, scannerAt), nullptr);
    EXPECT_EQ(*GetComboItemNote(&input, scannerAt), QStringLiteral("Test Scanner.icc"));
    EXPECT_TRUE(texts(rgb).contains(QStringLiteral("Test Monitor")));
    EXPECT_FALSE(texts(rgb).contains(QStringLiteral("Test Scanner")));
    EXPECT_TRUE(texts(gray).contains(QStringLiteral("Test Grey")));
    for (const CColorProfileComboBox* box : {&input, &rgb, &cmyk, &gray})
        EXPECT_FALSE(texts(*box).contains(QStringLiteral("Own Grey")));
    // The input list of the scan setup: scanner-class colour profiles only, nothing before them.
    CColorProfileComboBox scan;
    FillInputProfileCombo(&scan);
    EXPECT_GE(scan.findText(QStringLiteral("Test Scanner")), 0);
    EXPECT_LT(scan.findText(QStringLiteral("Test Grey")), 0);
    EXPECT_LT(scan.findText(QString::fromStdString(GetNoneProfileText())), 0);
    for (const std::string& path : {scanner, monitor, grey, own})
        std::filesystem::remove(path);
}

} // namespace profile_combos_test
