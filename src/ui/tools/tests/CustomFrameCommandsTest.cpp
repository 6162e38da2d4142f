// The frame list and the commands of the custom frame window: menu marks, selection, new,
// measured, split and deleted frames, and the refused measurements.
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QPainter>

#include "core/MessageBox.h"
#include "film/Holder.h"
#include "ui/kit/PPToolTip.h"

#include "CustomFrameTestSupport.h"

namespace custom_frame_commands_test {

using custom_frame_test_support::CustomFrameFixture;
using Commands = CustomFrameFixture;

int HolderEntries(const CFrameManager& manager, std::uint16_t code) {
    int count = 0;
    for (const auto& holder : manager.GetHolders())
        if (holder->fHolderID == code)
            ++count;
    return count;
}

int UserHolderEntries(const CFrameManager& manager) {
    int count = 0;
    for (const auto& holder : manager.GetHolders())
        if (holder->IsUserHolder())
            ++count;
    return count;
}

TEST_F(Commands, ADoubleClickTogglesTheMenuMarkAndLeavesOneLineSelected) {
    CCustomFrameList* list = m_window->GetList();
    ASSERT_GT(list->GetCount(), 3);
    const bool before = list->GetLineFrame(1).inMenu;
    const bool secondBefore = list->GetLineFrame(2).inMenu;
    SelectLines({1, 2});
    list->OnDoubleClick();
    std::vector<int> selection;
    list->GetSelection(selection);
    EXPECT_EQ(selection, std::vector<int>{1});
    EXPECT_EQ(list->GetLineFrame(1).inMenu, !before);
    EXPECT_EQ(list->GetLineFrame(2).inMenu, secondBefore); // no longer selected: unchanged
    // The mark reached the frame's menu map and the preview's combos.
    const int frame = list->GetLineFrame(1).frameId;
    EXPECT_EQ((m_manager->FindFrame(frame, true)->fMenuMap & 0x4) != 0, !before);
    EXPECT_TRUE(m_manager->IsChanged());
    EXPECT_GT(m_host.m_frameRefills, 0);
}

TEST_F(Commands, TheMenuButtonTakesThreeLinesOutWhenTheFirstIsIn) {
    CCustomFrameList* list = m_window->GetList();
    int first = -1;
    for (int i = 0; i + 2 < list->GetCount() && first < 0; ++i)
        if (list->GetLineFrame(i).inMenu)
            first = i;
    ASSERT_GE(first, 0);
    SelectLines({first, first + 1, first + 2});
    Press(CFrameWindow::kMenuButtonId);
    for (int i = first; i < first + 3; ++i) {
        EXPECT_FALSE(list->GetLineFrame(i).inMenu) << i;
        EXPECT_EQ(m_manager->FindFrame(list->GetLineFrame(i).frameId, true)->fMenuMap & 0x4, 0u) << i;
    }
    std::vector<int> selection;
    list->GetSelection(selection);
    EXPECT_EQ(selection, (std::vector<int>{first, first + 1, first + 2})); // kept
    Press(CFrameWindow::kDefaultsButtonId);
    EXPECT_TRUE(list->GetLineFrame(first).inMenu);
}

TEST_F(Commands, FindLineKeysAndSelectAll) {
    CCustomFrameList* list = m_window->GetList();
    EXPECT_EQ(list->FindLine(4242), 0);
    EXPECT_EQ(list->GetLineFrame(-1).frameId, 0);
    EXPECT_FALSE(list->GetLineFrame(list->GetCount()).inMenu);
    list->ClearSelection();
    EXPECT_TRUE(list->OnKey(Qt::Key_A, false)); // A alone: taken, nothing selected
    std::vector<int> selection;
    list->GetSelection(selection);
    EXPECT_TRUE(selection.empty());
    EXPECT_TRUE(list->OnKey(Qt::Key_A, true));
    list->GetSelection(selection);
    EXPECT_EQ(static_cast<int>(selection.size()), list->GetCount());
    EXPECT_FALSE(list->OnKey(Qt::Key_Home, false));
}

TEST_F(Commands, DeletingOnlyStandardFramesAsksAndDeletesNothing) {
    const std::size_t frames = m_manager->GetFrames().size();
    SelectLines({0, 1});
    PressKeyInList(Qt::Key_Delete);
    EXPECT_EQ(m_window->m_questions, 1);
    EXPECT_EQ(m_manager->GetFrames().size(), frames);
}

TEST_F(Commands, CancellingTheDeleteAddsTheLineAbove) {
    const int id = MakeCustomFrame("Mine");
    CCustomFrameList* list = m_window->GetList();
    const int line = list->FindLine(id);
    ASSERT_GT(line, 0);
    SelectLines({line});
    m_window->m_answers = {false};
    PressKeyInList(Qt::Key_Backspace);
    EXPECT_NE(m_manager->FindFrame(id, false), nullptr);
    std::vector<int> selection;
    list->GetSelection(selection);
    EXPECT_EQ(selection, (std::vector<int>{line - 1, line}));
    EXPECT_EQ(m_window->GetCurrentFrame(), list->GetLineFrame(line - 1).frameId);

    SelectLines({list->FindLine(id)});
    PressKeyInList(Qt::Key_Delete); // confirmed
    EXPECT_EQ(m_manager->FindFrame(id, false), nullptr);
    EXPECT_TRUE(m_manager->IsChanged());
}

TEST_F(Commands, ANewFrameCopiesTheSelectedOrTheDescriptionsFrame) {
    m_host.m_descriptionFrame = 2;
    m_window->GetList()->ClearSelection();
    m_window->m_newFrameAnswers = {{u"Copy of two", false, false}};
    const int id = m_window->OnNewFrame();
    ASSERT_GE(id, 100);
    EXPECT_EQ(m_manager->GetFrameName(id), "Copy of two");
    EXPECT_FLOAT_EQ(Frame(id)->fHeight, Frame(2)->fHeight);
    EXPECT_EQ(m_window->GetCurrentFrame(), id);
    EXPECT_TRUE(m_window->AreDetailsShown());
    ASSERT_EQ(m_window->m_newFrameOffers.size(), 1u);
    EXPECT_EQ(m_window->m_newFrameOffers[0].name, u"Untitled");
    EXPECT_FALSE(m_window->m_newFrameOffers[0].measureOffered);

    SelectLines({m_window->GetList()->FindLine(1)});
    m_window->m_newFrameAnswers = {{u"Copy of one  ", false, false}};
    const int second = m_window->OnNewFrame();
    EXPECT_EQ(m_manager->GetFrameName(second), "Copy of one"); // trailing blanks dropped
    EXPECT_FLOAT_EQ(Frame(second)->fHeight, Frame(1)->fHeight);
}

TEST_F(Commands, AnEmptyOrRefusedDuplicateNameShowsTheDialogAgain) {
    MakeCustomFrame("Taken");
    m_window->m_newFrameAnswers = {{u"   ", false, false}, {u"taken", false, false}, {u"Fresh", false, false}};
    m_window->m_answers = {false};
    const int id = m_window->OnNewFrame();
    ASSERT_EQ(m_window->m_errors.size(), 1u);
    EXPECT_EQ(m_window->m_errors[0], std::make_pair(9, 3));
    EXPECT_EQ(m_window->m_newFrameOffers.size(), 3u);
    EXPECT_EQ(m_window->m_newFrameOffers[2].name, u"taken"); // shown again with the refused name
    EXPECT_EQ(m_manager->GetFrameName(id), "Fresh");
}

TEST_F(Commands, AMeasurementOfOneRecordOutsideTheHolderRangeMakesOneFrame) {
    m_scanner.m_canMeasure = true;
    SDetectedFrame record;
    record.holderId = 30000;
    record.aperture = 1;
    record.yOffset = 1.0f;
    record.height = 3.6f;
    record.width = 2.4f;
    m_scanner.m_records = {record};
    const std::size_t frames = m_manager->GetFrames().size();
    const int holders = UserHolderEntries(*m_manager);
    m_window->m_newFrameAnswers = {{u"Measured", true, false}};
    Press(CFrameWindow::kNewButtonId);
    EXPECT_TRUE(m_window->m_newFrameOffers[0].measureOffered);
    EXPECT_TRUE(m_window->m_newFrameOffers[0].measure); // the remembered choice starts as -1
    EXPECT_EQ(m_scanner.m_measurements, 1);
    ASSERT_EQ(m_manager->GetFrames().size(), frames + 1);
    EXPECT_NE(m_manager->FindFrameByName("Measured"), -1);
    EXPECT_EQ(UserHolderEntries(*m_manager), holders);
    EXPECT_EQ(CFrameWindow::GetMeasureChoice(), 1);
}

TEST_F(Commands, AMeasuredHolderMakesNumberedFramesAndItsEntries) {
    m_scanner.m_canMeasure = true;
    for (std::uint8_t aperture = 0; aperture <= 2; ++aperture) {
        SDetectedFrame record;
        record.holderId = 2100;
        record.aperture = aperture;
        record.physicalOffset = aperture * 4.0f;
        record.physicalHeight = 3.8f;
        record.physicalWidth = 2.6f;
        record.yOffset = aperture * 4.0f;
        record.height = 3.6f;
        record.width = 2.4f;
        m_scanner.m_records.push_back(record);
    }
    m_window->m_newFrameAnswers = {{u"Holder", true, false}};
    Press(CFrameWindow::kNewButtonId);
    EXPECT_NE(m_manager->FindFrameByName("Holder"), -1);
    EXPECT_NE(m_manager->FindFrameByName("Holder 1"), -1);
    EXPECT_NE(m_manager->FindFrameByName("Holder 2"), -1);
    EXPECT_EQ(HolderEntries(*m_manager, 2100), 3);
}

TEST_F(Commands, DamagedMeasurementsMakeNoFrame) {
    SDetectedFrame good;
    good.height = 3.6f;
    good.width = 2.4f;
    EXPECT_TRUE(AreDetectedFramesValid({good}));
    EXPECT_FALSE(AreDetectedFramesValid({}));
    SDetectedFrame bad = good;
    bad.height = std::numeric_limits<float>::quiet_NaN();
    EXPECT_FALSE(AreDetectedFramesValid({good, bad}));
    bad = good;
    bad.width = 0.0f;
    EXPECT_FALSE(AreDetectedFramesValid({bad}));
    bad = good;
    bad.yOffset = -1.0f;
    EXPECT_FALSE(AreDetectedFramesValid({bad}));
    EXPECT_FALSE(AreDetectedFramesValid(std::vector<SDetectedFrame>(256, good)));
    EXPECT_TRUE(AreDetectedFramesValid(std::vector<SDetectedFrame>(255, good)));

    m_scanner.m_canMeasure = true;
    bad = good;
    bad.physicalHeight = -2.0f;
    m_scanner.m_records = {good, bad};
    const std::size_t frames = m_manager->GetFrames().size();
    m_window->m_newFrameAnswers = {{u"Broken", true, false}};
    Press(CFrameWindow::kNewButtonId);
    EXPECT_EQ(m_manager->GetFrames().size(), frames);
    // Failures of the measurement: messages for 10 and 3, silence for others.
    for (const auto& [result, message] : {std::pair{10, std::pair{9, 10}}, std::pair{3, std::pair{20, 3}}}) {
        m_scanner.m_measureResult = result;
        m_window->m_errors.clear();
        m_window->m_newFrameAnswers = {{u"Failed", true, false}};
        Press(CFrameWindow::kNewButtonId);
        ASSERT_EQ(m_window->m_errors.size(), 1u);
        EXPECT_EQ(m_window->m_errors[0], message);
    }
    m_scanner.m_measureResult = 11;
    m_window->m_errors.clear();
    m_window->m_newFrameAnswers = {{u"Failed", true, false}};
    Press(CFrameWindow::kNewButtonId);
    EXPECT_TRUE(m_window->m_errors.empty());
    EXPECT_EQ(m_manager->GetFrames().size(), frames);
}

TEST_F(Commands, AnExceptionOfACommandIsReportedAndTheWindowGoesOn) {
    m_scanner.m_canMeasure = true;
    m_scanner.m_throwOnMeasure = true;
    SDetectedFrame record;
    record.holderId = 30000;
    record.height = 3.6f;
    record.width = 2.4f;
    m_scanner.m_records = {record};
    const std::size_t frames = m_manager->GetFrames().size();
    TakeLastMessage();
    m_window->m_newFrameAnswers = {{u"Jammed", true, false}};
    Press(CFrameWindow::kNewButtonId);
    EXPECT_EQ(QString::fromStdU16String(TakeLastMessage()).section(QStringLiteral(" in File:"), 0, 0),
              QStringLiteral("Exception thrown:holder jammed"));
    EXPECT_EQ(m_manager->GetFrames().size(), frames);
    // The same command works on the next click.
    m_scanner.m_throwOnMeasure = false;
    m_window->m_newFrameAnswers = {{u"Measured", true, false}};
    Press(CFrameWindow::kNewButtonId);
    EXPECT_EQ(m_manager->GetFrames().size(), frames + 1);
}

TEST_F(Commands, ANewFrameSplitAtOnceKeepsItCurrentWithItsPartsSelected) {
    m_host.m_descriptionFrame = 2;
    // The preview window's frame combo ends its refill by showing the description's frame in
    // this window, as its change handler does.
    m_host.m_onFrameRefill = [this] {
        m_window->GetList()->ClearSelection();
        m_window->SelectFrame(2);
    };
    m_window->GetList()->ClearSelection();
    m_window->m_newFrameAnswers = {{u"Strip", false, false}};
    Press(CFrameWindow::kNewButtonId);
    const int id = m_manager->FindFrameByName("Strip");
    ASSERT_EQ(m_window->GetCurrentFrame(), id);
    m_window->m_splitCount = 2;
    Press(CFrameWindow::kSplitButtonId);
    EXPECT_EQ(m_window->GetCurrentFrame(), id);
    CCustomFrameList* list = m_window->GetList();
    std::vector<int> selection;
    list->GetSelection(selection);
    std::vector<std::string> selected;
    for (const int line : selection)
        selected.push_back(m_manager->GetFrameName(list->GetLineFrame(line).frameId));
    EXPECT_EQ(selected, (std::vector<std::string>{"Strip", "Strip 1", "Strip 2"}));
    EXPECT_EQ(GetItemText(m_window.get(), CFrameWindow::kNameEditId), QStringLiteral("Strip"));
}

TEST_F(Commands, PublishingKeepsTheFrameInWorkWhenThePreviewShowsItsOwn) {
    // The preview window's frame combo ends each refill by showing the description's frame.
    m_host.m_onFrameRefill = [this] { m_window->ShowChosenFrame(2); };
    const int id = MakeCustomFrame("Strip");
    CCustomFrameList* list = m_window->GetList();
    SelectLines({list->FindLine(id)});
    ASSERT_TRUE(list->GetLineFrame(list->FindLine(id)).inMenu);
    Press(CFrameWindow::kMenuButtonId);
    EXPECT_FALSE(list->GetLineFrame(list->FindLine(id)).inMenu);
    EXPECT_EQ(m_window->GetCurrentFrame(), id);
    EXPECT_EQ(GetItemText(m_window.get(), CFrameWindow::kNameEditId), QStringLiteral("Strip"));
    EXPECT_EQ(GetItemText(m_window.get(), CFrameWindow::kMenuButtonId), QStringLiteral("Add to menu"));
    std::vector<int> selection;
    list->GetSelection(selection);
    EXPECT_EQ(selection, std::vector<int>{list->FindLine(id)});
    // Outside a change of this window the preview's choice is shown.
    m_window->ShowChosenFrame(2);
    EXPECT_EQ(m_window->GetCurrentFrame(), 2);
}

TEST_F(Commands, SplittingMakesOverlappingPartsUnderTheFrame) {
    const int id = MakeCustomFrame("Long", 12.0f);
    EXPECT_TRUE(GetDlgItem(m_window.get(), CFrameWindow::kSplitButtonId)->isEnabled());
    m_window->m_splitCount = 3;
    Press(CFrameWindow::kSplitButtonId);
    EXPECT_EQ(m_window->m_splitMaximum, 9);
    const int offsets[] = {0, 37666, 75332};
    for (int part = 1; part <= 3; ++part) {
        const int partId = m_manager->FindFrameByName("Long " + std::to_string(part));
        ASSERT_NE(partId, -1) << part;
        EXPECT_NEAR(Frame(partId)->fYOffset * 10000.0, offsets[part - 1], 1.0) << part;
        EXPECT_NEAR(Frame(partId)->fHeight * 10000.0, 44666, 1.0) << part;
        EXPECT_EQ(m_manager->GetParentFrame(partId), id) << part;
    }
    EXPECT_EQ(m_window->GetCurrentFrame(), id);
    // A split frame is not split again; a 3 cm frame cannot be split at all.
    EXPECT_FALSE(GetDlgItem(m_window.get(), CFrameWindow::kSplitButtonId)->isEnabled());
    MakeCustomFrame("Short", 3.0f);
    EXPECT_FALSE(GetDlgItem(m_window.get(), CFrameWindow::kSplitButtonId)->isEnabled());

    // Deleting the parent deletes its holder; the parts stay without a parent.
    SelectLines({m_window->GetList()->FindLine(id)});
    Press(CFrameWindow::kDeleteButtonId);
    const int part = m_manager->FindFrameByName("Long 2");
    ASSERT_NE(part, -1);
    EXPECT_EQ(m_manager->GetParentFrame(part), -1);
}

TEST_F(Commands, LongNamesAreCutForDrawing) {
    const std::string name(80, 'x');
    const QString drawn = CCustomFrameList::NameForDrawing(name);
    EXPECT_EQ(drawn.size(), CCustomFrameList::kNameBufferSize - 1);
    EXPECT_EQ(drawn.back(), QChar(0x2026));
    EXPECT_EQ(CCustomFrameList::NameForDrawing(std::string(59, 'y')), QString(59, QChar('y')));
    // Drawing a line of that name stays within the list's row.
    const int id = MakeCustomFrame(name);
    CCustomFrameList* list = m_window->GetList();
    QImage image(260, 18, QImage::Format_RGB32);
    QPainter painter(&image);
    list->DrawItem(painter, QRect(0, 0, 260, 18), list->FindLine(id), true);
    QPoint at;
    list->resize(260, 200);
    EXPECT_TRUE(list->GetToolTipText(QPoint(-5, -5), &at).isEmpty());
}

// One line drawn alone into an image of its own size.
QImage DrawLine(CCustomFrameList* list, int line, bool selected) {
    QImage image(260, CCustomFrameList::kLineHeight, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    list->DrawItem(painter, image.rect(), line, selected);
    painter.end();
    return image;
}

TEST_F(Commands, LinesAreDrawnOnTheLightFillWithTheirMenuIconAndTheSelectionFrame) {
    const int id = MakeCustomFrame("Drawn");
    CCustomFrameList* list = m_window->GetList();
    const int line = list->FindLine(id);
    ASSERT_EQ(list->GetLineFrame(line).frameId, id);
    const QRgb lineFill = qRgb(0xED, 0xF3, 0xFE); // the COLORREF 0xFEF3ED
    const auto iconPixels = [&](const QImage& image) {
        int differing = 0;
        for (int y = 1; y < 17; ++y)
            for (int x = 16; x < 32; ++x)
                differing += image.pixel(x, y) != lineFill;
        return differing;
    };
    // A custom frame (no standard mark) outside the menu: nothing but the fill left of the name.
    list->ClearSelection();
    if (list->GetLineFrame(line).inMenu) {
        list->item(line)->setSelected(true);
        list->ToggleMenuFlags();
        list->ClearSelection();
    }
    QImage plain = DrawLine(list, line, false);
    EXPECT_EQ(plain.pixel(2, 2), lineFill);
    EXPECT_EQ(plain.pixel(255, 9), lineFill);
    EXPECT_EQ(iconPixels(plain), 0);
    // A double-click puts it in the menu: the icon is drawn in the second cell.
    list->item(line)->setSelected(true);
    list->OnDoubleClick();
    ASSERT_TRUE(list->GetLineFrame(line).inMenu);
    EXPECT_GT(iconPixels(DrawLine(list, line, false)), 0);
    // Selected: framed in the highlight colour over a lighter highlight, not the line fill.
    const QImage chosen = DrawLine(list, line, true);
    const QRgb highlight = QApplication::palette().color(QPalette::Highlight).rgb();
    EXPECT_EQ(chosen.pixel(0, 0), highlight);
    EXPECT_EQ(chosen.pixel(259, 17), highlight);
    EXPECT_NE(chosen.pixel(255, 9), lineFill);
    EXPECT_NE(chosen.pixel(255, 9), highlight);
    // The second double-click takes it out again.
    list->OnDoubleClick();
    EXPECT_FALSE(list->GetLineFrame(line).inMenu);
    EXPECT_EQ(iconPixels(DrawLine(list, line, false)), 0);
}

// The hover over a line goes to the window's tip, which asks the list for the text of the
// moment: the whole name at the line's corner moved 32 pixels right, or nothing.
TEST_F(Commands, OnlyNamesWiderThanTheColumnGetATip) {
    const int wide = MakeCustomFrame(std::string(70, 'W'));
    const int narrow = MakeCustomFrame("A");
    CCustomFrameList* list = m_window->GetList();
    list->resize(260, 400);
    list->show();
    CPPToolTip* tip = m_window->GetToolTip();
    ASSERT_NE(tip, nullptr);
    EXPECT_EQ((std::vector<std::uint32_t>{tip->GetColorBk(0), tip->GetColorBk(1), tip->GetColorBk(2)}),
              (std::vector<std::uint32_t>{0xFFFFFF, 0xFFF7F0, 0xD0C0C0}));
    for (const auto& [id, tipped] : {std::pair{wide, true}, std::pair{narrow, false}}) {
        const int line = list->FindLine(id);
        list->SetTopIndex(line);
        const QRect rect = list->visualItemRect(list->item(line));
        QHelpEvent hover(QEvent::ToolTip, rect.center(), list->viewport()->mapToGlobal(rect.center()));
        QCoreApplication::sendEvent(list->viewport(), &hover);
        EXPECT_EQ(!tip->GetLastShownText().isEmpty(), tipped) << id;
        if (tipped) {
            EXPECT_TRUE(tip->GetLastShownText().contains(QString(70, QChar('W'))));
            EXPECT_EQ(tip->GetLastShownPoint(), list->viewport()->mapToGlobal(rect.topLeft() + QPoint(32, 0)));
        }
        tip->HideTooltip();
    }
}

TEST_F(Commands, GroupingPutsThePartsAfterTheirParent) {
    const int id = MakeCustomFrame("Zeta", 12.0f);
    m_manager->SetCustomFrame(-1, 13, 0.0f, 3.6f, 4.0f, "Alpha");
    m_window->m_splitCount = 2;
    Press(CFrameWindow::kSplitButtonId);
    Press(CFrameWindow::kGroupBoxId);
    EXPECT_TRUE(m_window->GetGroupParts());
    CCustomFrameList* list = m_window->GetList();
    const int parent = list->FindLine(id);
    EXPECT_EQ(list->GetLineFrame(parent + 1).frameId, m_manager->FindFrameByName("Zeta 1"));
    EXPECT_EQ(list->GetLineFrame(parent + 2).frameId, m_manager->FindFrameByName("Zeta 2"));
    std::vector<int> selection;
    list->GetSelection(selection);
    EXPECT_EQ(selection, std::vector<int>{parent});
}

} // namespace custom_frame_commands_test
