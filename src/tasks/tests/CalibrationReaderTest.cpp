// The calibration reader: preparations run on the server's thread; cancelled ones end done
// with "Cancelled", failed ones reach their owner as a failure.
#include <gtest/gtest.h>

#include <functional>
#include <stdexcept>

#include "core/ThreadMessage.h"
#include "settings/Progress.h"
#include "tasks/TaskManagerPC.h"
#include "tasks/TaskServerReadCalibrations.h"

namespace {

class CFakeCalibrationCamera : public CCalibrationCamera {
public:
    bool PrepareCalibrations(std::int32_t serial, CProgress* progress) override {
        m_serial = serial;
        return m_prepare(progress);
    }
    std::function<bool(CProgress*)> m_prepare;
    std::int32_t m_serial = 0;
};

TEST(CalibrationReader, OutcomesOfAPreparation) {
    CTaskManagerPC manager;
    auto* server = new CTaskServerReadCalibrations;
    ASSERT_NE(manager.AddServer(server), 0u);
    EXPECT_EQ(server->fName, "Calibration reader");
    CFakeCalibrationCamera camera;
    struct Case {
        const char* name;
        std::function<bool(CProgress*)> prepare;
        std::int32_t state;
        std::uint16_t result;
        const char* status;
    };
    const Case cases[] = {
        {"prepared", [](CProgress*) { return true; }, kTaskDone, 0, ""},
        {"cancelled",
         [server](CProgress* progress) {
             server->PostRequest(CThreadMessage(kThreadCommandCancel));
             return !progress->IsCancelled();
         },
         kTaskDone, 0, "Cancelled"},
        {"failed", [](CProgress*) { return false; }, kTaskAborted, kCalibrationFailed, "Calibration failed"},
        {"threw", [](CProgress*) -> bool { throw std::runtime_error("no calibration file"); }, kTaskAborted,
         kCalibrationFailed, "Calibration failed"},
    };
    for (const Case& c : cases) {
        camera.m_prepare = c.prepare;
        const std::uint32_t id = manager.AddTask(new CTaskContextCalibrations(&camera, 4711), "Prepare calibrations");
        manager.PollTasks();
        manager.WaitForTask(id);
        CTask* task = manager.FindTask(id);
        ASSERT_NE(task, nullptr) << c.name;
        EXPECT_EQ(task->fState, c.state) << c.name;
        EXPECT_EQ(task->fResult, c.result) << c.name;
        EXPECT_EQ(task->fStatusText, c.status) << c.name;
        EXPECT_EQ(camera.m_serial, 4711) << c.name;
        manager.RemoveTask(id);
    }
    // Calibration tasks never hold up quitting.
    EXPECT_EQ(manager.CountPending(), 0);
}

} // namespace
