#include "calibration/driver/CalibrationShotTask.h"

#include <cstring>
#include <new>

#include "calibration/driver/CameraCalibration.h"
#include "calibration/driver/StationServices.h"
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "core/ThreadMessage.h"
#include "platform/WorkerThread.h"
#include "tasks/TaskManager.h"

ShotParameters MakeShotParameters(const float* light, std::uint32_t integration, bool sendTimes) {
    ShotParameters parameters;
    parameters.shotDelay = integration;
    if (light != nullptr) {
        for (std::size_t i = 0; i < 5; ++i) parameters.blackBoxTimes[i] = light[i + 1];
        parameters.lit = 1;
        parameters.sendBlackBoxTimes = sendTimes ? 1 : 0;
    }
    return parameters;
}

bool CreateCalibrationShooter(CCalibrationShooter* pool, CCamera* camera, CTaskManager* manager,
                              std::size_t samplesPerShot) {
    if (pool == nullptr || camera == nullptr || manager == nullptr || samplesPerShot == 0) return false;
    pool->camera = camera;
    pool->taskManager = manager;
    pool->nextShotTime = camera->GetTickCount();
    pool->currentShot = -1;
    pool->busy = false;
    pool->samplesPerShot = samplesPerShot;
    for (ShotSlot& slot : pool->slots) {
        slot = ShotSlot{};
        slot.buffer = new (std::nothrow) std::uint16_t[samplesPerShot];
        if (slot.buffer == nullptr) return false;
    }
    pool->lock.reset(manager->CreateMutex());
    if (!pool->lock) return false;
    pool->task = std::make_unique<CTaskCalibrationShooter>(pool);
    pool->task->fRequestQueue = manager->CreateQueue();
    pool->task->fReplyQueue = manager->CreateQueue();
    if (pool->task->fRequestQueue == nullptr || pool->task->fReplyQueue == nullptr) return false;
    pool->launched = manager->LaunchTask(pool->task.get()) == 0;
    return pool->launched;
}

CCalibrationShooter::~CCalibrationShooter() {
    if (task && launched) {
        task->PostRequest(CThreadMessage(kThreadCommandQuit));
        task->WaitForThreadEnd(kWaitInfinite);
    }
    task.reset();
    lock.reset();
    for (ShotSlot& slot : slots) {
        delete[] slot.buffer;
        slot.buffer = nullptr;
    }
}

bool CCalibrationShooter::RequestShot(std::int32_t shotNumber, const ShotParameters& parameters) {
    {
        CMutexProtector guard(lock.get());
        ShotSlot* free = nullptr;
        for (int i = 0; i < slotCount && free == nullptr; ++i)
            if (slots[static_cast<std::size_t>(i)].inUse == 0 && slots[static_cast<std::size_t>(i)].shotNumber == -1)
                free = &slots[static_cast<std::size_t>(i)];
        if (free == nullptr) return false;
        free->shotNumber = shotNumber;
        free->parameters = parameters;
        free->result = 1;
        free->inUse = 1;
        busy = true;
    }
    if (task) task->PostRequest(CThreadMessage(kThreadCommandRunTask));
    return true;
}

bool CCalibrationShooter::GetShot(std::int32_t shotNumber, ShotSlot* copy) {
    CMutexProtector guard(lock.get());
    for (int i = 0; i < slotCount; ++i) {
        const ShotSlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.shotNumber != shotNumber) continue;
        if (copy != nullptr) {
            *copy = slot;
            if (slot.inUse != 0) copy->result = 1;
        }
        return true;
    }
    return false;
}

bool CCalibrationShooter::ReleaseShot(std::int32_t shotNumber) {
    CMutexProtector guard(lock.get());
    for (int i = 0; i < slotCount; ++i) {
        ShotSlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.shotNumber != shotNumber) continue;
        slot.shotNumber = -1;
        return true;
    }
    return false;
}

bool CCalibrationShooter::PollReply() {
    bool waiting;
    {
        CMutexProtector guard(lock.get());
        waiting = busy;
    }
    while (waiting && task) {
        CThreadMessage reply;
        if (!task->GetReply(&reply, false) || reply.GetCommand() == kThreadCommandNone) break;
        if (reply.GetCommand() == kThreadCommandRunTask) {
            CMutexProtector guard(lock.get());
            busy = false;
            waiting = false;
        }
    }
    return waiting;
}

int CCalibrationShooter::SelectNextSlot() {
    CMutexProtector guard(lock.get());
    int best = -1;
    for (int i = 0; i < slotCount; ++i) {
        const ShotSlot& slot = slots[static_cast<std::size_t>(i)];
        if (slot.inUse == 0) continue;
        if (best < 0 || slot.shotNumber < slots[static_cast<std::size_t>(best)].shotNumber) best = i;
    }
    if (best >= 0) currentShot = slots[static_cast<std::size_t>(best)].shotNumber;
    return best;
}

int CCalibrationShooter::TakeNextShot() {
    const int index = SelectNextSlot();
    if (index < 0) return -2;
    ShotSlot& slot = slots[static_cast<std::size_t>(index)];
    // The parameters are written only by a request, which cannot take a slot in use.
    const ShotParameters parameters = slot.parameters;
    CCameraHW* hw = camera != nullptr ? camera->GetHW() : nullptr;
    int result = hw == nullptr ? -1 : 0;
    if (result == 0 && parameters.sendBlackBoxTimes != 0) {
        // The command layer takes a light record: channel 0, then the five times.
        const float record[6] = {0.0f, parameters.blackBoxTimes[0], parameters.blackBoxTimes[1],
                                 parameters.blackBoxTimes[2], parameters.blackBoxTimes[3], parameters.blackBoxTimes[4]};
        result = hw->SetBlackBoxTimes(record);
    }
    if (result == 0) {
        hw->SetShotDelay(parameters.shotDelay);
        result = CaptureShot(index);
    }
    CMutexProtector guard(lock.get());
    slot.result = result;
    slot.inUse = 0;
    currentShot = -1;
    return result;
}

int CCalibrationShooter::CaptureShot(int index) {
    CCameraHW* hw = camera->GetHW();
    ShotSlot& slot = slots[static_cast<std::size_t>(index)];
    while (static_cast<std::int32_t>(camera->GetTickCount() - nextShotTime) < 0) WaitCameraClock30(camera);
    while (!hw->IsPictureReady(false)) WaitCameraClock30(camera);
    const int started = hw->StartCapture(1, 0, 0, 1, -1, false);
    if (started != 0 && started != 1) return started < 0 ? started : -1;
    int pending = started;
    for (;;) {
        int percent = 0;
        if (hw->CheckCaptureDone(percent, pending)) break;
        WaitCameraClock30(camera);
    }
    nextShotTime = camera->GetTickCount() + kShooterShotSpacingMs;
    if (pending < 0) return pending;
    const std::uint64_t capacity = static_cast<std::uint64_t>(samplesPerShot) * 2;
    const std::uint32_t transfer = hw->GetMaxTransferSize() > 0 ? hw->GetMaxTransferSize() : 65536;
    auto* bytes = reinterpret_cast<std::uint8_t*>(slot.buffer);
    std::uint64_t received = 0;
    bool end = false;
    bool first = true;
    int result = 0;
    while (!end && received < capacity) {
        std::uint32_t length = static_cast<std::uint32_t>(std::min<std::uint64_t>(transfer, capacity - received));
        const int read = hw->ReadImageChunk(end, bytes + received, length, first, false, 0, false);
        first = false;
        if (read < 0) {
            result = read;
            break;
        }
        if (length == 0) break;
        received += std::min<std::uint64_t>(length, capacity - received);
    }
    // The text log belongs to the calibration thread; the shot goes to the back's log file.
    if (calibration != nullptr) calibration->WriteShotLog();
    return result;
}
