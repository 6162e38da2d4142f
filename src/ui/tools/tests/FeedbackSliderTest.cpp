// The slider that reports every action to its owner, the jump to a click, and the swatch.
#include <vector>

#include <gtest/gtest.h>

#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include "ui/kit/FeedbackSlider.h"

namespace feedback_slider_test {

struct SEvent {
    int event;
    int previous;
    int position;
    bool operator==(const SEvent&) const = default;
};

class COwner : public QWidget {
public:
    void OnSlider(int event, QSlider* slider, int previous) {
        m_events.push_back({event, previous, slider->value()});
    }
    std::vector<SEvent> m_events;
};

class CSliderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        m_owner.resize(300, 60);
        m_slider = new CGenericFeedBackSlider<COwner>(&m_owner);
        m_slider->setGeometry(10, 10, 260, 30);
        m_slider->Setup(&COwner::OnSlider, 0, 100, 50);
        m_owner.show();
    }
    // A point on the channel at the fraction of its length, away from the thumb.
    QPoint ChannelPoint(double fraction) const {
        const QRect channel = SliderChannelRect(m_slider);
        return {channel.left() + static_cast<int>(channel.width() * fraction), channel.center().y()};
    }
    COwner m_owner;
    CGenericFeedBackSlider<COwner>* m_slider = nullptr;
};

TEST_F(CSliderFixture, APressBesideTheThumbJumpsThereAndReportsThePositionBefore) {
    QTest::mousePress(m_slider, Qt::LeftButton, Qt::NoModifier, ChannelPoint(0.9));
    ASSERT_EQ(m_owner.m_events.size(), 1u);
    EXPECT_EQ(m_owner.m_events[0].event, CFeedbackSlider::eButtonDown);
    EXPECT_EQ(m_owner.m_events[0].previous, 50);
    EXPECT_GT(m_owner.m_events[0].position, 80);
    QTest::mouseRelease(m_slider, Qt::LeftButton, Qt::NoModifier, ChannelPoint(0.9));
    ASSERT_EQ(m_owner.m_events.size(), 2u);
    EXPECT_EQ(m_owner.m_events[1].event, CFeedbackSlider::eButtonUp);
    EXPECT_EQ(m_owner.m_events[1].previous, m_owner.m_events[0].position);
}

TEST_F(CSliderFixture, MovesReportOnlyWithTheButtonHeldAndAChangedPosition) {
    QTest::mouseMove(m_slider, ChannelPoint(0.2));
    QMouseEvent up(QEvent::MouseMove, ChannelPoint(0.2), m_slider->mapToGlobal(ChannelPoint(0.2)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(m_slider, &up);
    EXPECT_TRUE(m_owner.m_events.empty());
    const QPoint thumb = SliderThumbRect(m_slider).center();
    QTest::mousePress(m_slider, Qt::LeftButton, Qt::NoModifier, thumb);
    ASSERT_EQ(m_owner.m_events.size(), 1u);
    EXPECT_EQ(m_owner.m_events[0].position, 50); // a press on the thumb moves nothing
    for (const QPoint at : {thumb, thumb + QPoint(40, 0)}) {
        QMouseEvent drag(QEvent::MouseMove, at, m_slider->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(m_slider, &drag);
    }
    ASSERT_EQ(m_owner.m_events.size(), 2u); // the move onto the same position sent nothing
    EXPECT_EQ(m_owner.m_events[1].event, CFeedbackSlider::eMoved);
    EXPECT_EQ(m_owner.m_events[1].previous, 50);
    EXPECT_GT(m_owner.m_events[1].position, 50);
}

TEST_F(CSliderFixture, KeysReportPressAndReleaseAfterTheSliderMoved) {
    m_slider->setFocus();
    QTest::keyPress(m_slider, Qt::Key_Right);
    QTest::keyRelease(m_slider, Qt::Key_Right);
    const std::vector<SEvent> expected{{CFeedbackSlider::eKeyDown, 50, 51}, {CFeedbackSlider::eKeyUp, 51, 51}};
    EXPECT_EQ(m_owner.m_events, expected);
}

TEST(FeedbackSlider, TheFirstEventReportsNoPositionAndAStrangerParentHearsNothing) {
    COwner owner;
    auto* slider = new CGenericFeedBackSlider<COwner>(&owner);
    slider->SetCallback([](QWidget* parent) -> void* { return dynamic_cast<COwner*>(parent); },
                        [](void* o, int event, CFeedbackSlider* s, int previous) {
                            static_cast<COwner*>(o)->OnSlider(event, s, previous);
                        });
    slider->setRange(0, 10);
    slider->NotifyOwner(CFeedbackSlider::eKeyUp);
    ASSERT_EQ(owner.m_events.size(), 1u);
    EXPECT_EQ(owner.m_events[0].previous, CFeedbackSlider::kNoPosition);

    QWidget stranger;
    stranger.resize(300, 60);
    auto* lost = new CGenericFeedBackSlider<COwner>(&stranger);
    lost->setGeometry(10, 10, 260, 30);
    lost->Setup(&COwner::OnSlider, 0, 100, 0);
    stranger.show();
    const QRect channel = SliderChannelRect(lost);
    QTest::mouseClick(lost, Qt::LeftButton, Qt::NoModifier, QPoint(channel.right() + 2, channel.center().y()));
    EXPECT_EQ(lost->value(), 100); // it still moves
    EXPECT_EQ(lost->GetLastPos(), 0);
}

TEST(FeedbackSlider, SetupOrdersTheRangeAndClampsThePosition) {
    COwner owner;
    CGenericFeedBackSlider<COwner> slider(&owner);
    slider.Setup(&COwner::OnSlider, 80, 20, 90);
    EXPECT_EQ(slider.minimum(), 20);
    EXPECT_EQ(slider.maximum(), 20);
    EXPECT_EQ(slider.value(), 20);
    EXPECT_EQ(slider.GetLastPos(), 20);
}

TEST(SliderPositionFromPoint, ChannelFromTenToOneHundredTen) {
    const QRect horizontal(10, 0, 100, 20);
    const QRect vertical(0, 10, 20, 100);
    struct Case {
        int minimum, maximum, at, expected;
    };
    for (const Case& c : {Case{0, 100, 35, 25}, Case{0, 100, 200, 100}, Case{0, 100, 110, 100}, Case{0, 100, 10, 0},
                          Case{0, 100, -5, 0}, Case{0, 10, 15, 1}, Case{0, 10, 14, 0}, Case{-10, 0, 15, -10}, Case{-10, 0, 16, -9},
                          Case{-10, 0, 14, -10}, Case{-100, 100, 60, 0}}) {
        EXPECT_EQ(SliderPositionFromPoint(7, c.minimum, c.maximum, horizontal, false, {c.at, 5}), c.expected) << c.at;
        EXPECT_EQ(SliderPositionFromPoint(7, c.minimum, c.maximum, vertical, true, {5, c.at}), c.expected) << c.at;
    }
    EXPECT_EQ(SliderPositionFromPoint(7, 0, 100, QRect(10, 0, 0, 20), false, {50, 5}), 7);
}

TEST(SliderJumpToClick, TellsTheParentThroughTheValueChange) {
    QWidget parent;
    parent.resize(300, 60);
    QSlider slider(Qt::Horizontal, &parent);
    slider.setGeometry(10, 10, 260, 30);
    slider.setRange(0, 100);
    slider.setValue(0);
    parent.show();
    QSignalSpy changes(&slider, &QSlider::valueChanged);
    EXPECT_FALSE(SliderJumpToClick(&slider, SliderThumbRect(&slider).center().x(), 15));
    const QRect channel = SliderChannelRect(&slider);
    EXPECT_TRUE(SliderJumpToClick(&slider, channel.left() + channel.width() / 2, channel.center().y()));
    EXPECT_EQ(slider.value(), 50);
    EXPECT_EQ(changes.count(), 1);
    EXPECT_FALSE(SliderJumpToClick(nullptr, 0, 0));
}

TEST(ColorView, FillsItsWholeRectangleWithItsColour) {
    CColorView view;
    view.resize(23, 11);
    EXPECT_EQ(view.GetColor(), QColor(255, 255, 255));
    view.SetColor(QColor(12, 200, 77));
    const QImage image = view.grab().toImage();
    ASSERT_EQ(image.size(), QSize(23, 11));
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            ASSERT_EQ(image.pixelColor(x, y), QColor(12, 200, 77)) << x << "," << y;
}

} // namespace feedback_slider_test
