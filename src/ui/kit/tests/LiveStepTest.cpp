#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <QWidget>

#include "ui/kit/AppWindows.h"
#include "ui/kit/LiveStep.h"

// The step runs off the user-interface thread while that thread goes on handling its events,
// the application windows disabled meanwhile; what it throws comes back to the caller.
TEST(LiveStep, TheWindowsAnswerWhileTheStepRunsDisabledUnderIt) {
    QWidget frame;
    RegisterAppWindow(&frame);
    QObject receiver;
    std::atomic<bool> answered{false};
    bool disabledDuring = false;
    std::thread::id stepThread;
    RunKeepingWindowsLive([&] {
        stepThread = std::this_thread::get_id();
        // Handled only when the user-interface thread runs its loop during the step.
        QMetaObject::invokeMethod(&receiver, [&] {
            disabledDuring = !frame.isEnabled();
            answered = true;
        }, Qt::QueuedConnection);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!answered && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    });
    EXPECT_TRUE(answered) << "no event was handled while the step ran";
    EXPECT_NE(stepThread, std::this_thread::get_id());
    EXPECT_TRUE(disabledDuring);
    EXPECT_TRUE(frame.isEnabled());

    EXPECT_THROW(RunKeepingWindowsLive([] { throw std::runtime_error("step failed"); }), std::runtime_error);
    EXPECT_TRUE(frame.isEnabled());
    UnregisterAppWindow(&frame);
}
