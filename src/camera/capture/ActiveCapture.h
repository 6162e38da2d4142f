// CActiveCapture: one capture being written to a raw file while its full image is developed
// in the background. The capture flow creates one per capture through its desktop subclass,
// which runs the development on a worker thread; this base holds the file, the raw image
// file object, the state and the progress source, and answers the file's CFileSpec and
// the progress that the user interface asks for.
#pragma once

#include <cstdint>
#include <memory>

#include "core/FileSpec.h"

class CCamera;
class CCaptureFlow;
class CRawImageFile;
class CTaskQueues;

class CActiveCapture {
public:
    // States.
    static constexpr int kStateNew = 0;
    static constexpr int kStateStarted = 1;

    // Empties the file first unless `keepFile` is set. `owner` and `camera` are not owned.
    CActiveCapture(CCaptureFlow* owner, CCamera* camera, int secondValue, const CFileSpec& file,
                   int developmentMode, bool keepFile);
    CActiveCapture(const CActiveCapture&) = delete;
    CActiveCapture& operator=(const CActiveCapture&) = delete;

    // ---- Virtual operations, in slot order ----
    // 0
    virtual ~CActiveCapture();
    // 1: starts the full-image development; the base starts nothing and answers 0.
    virtual std::int16_t CreateFull() { return 0; }
    // 2: waits for the development; the base has nothing to wait for.
    virtual void WaitForCompletion() {}
    // 3: whether the development runs; the base never runs one.
    virtual bool IsRunning() { return false; }

    // The development was started and has ended.
    bool IsFinished() { return m_state == kStateStarted && !IsRunning(); }
    // The capture's state (started by the subclass that starts the development, waiting in
    // the flow's queue), its id and whether a new shot may end it.
    static constexpr int kStateWaiting = 2;
    void SetState(int state) { m_state = state; }
    std::int32_t GetId() const { return m_id; }
    void SetId(std::int32_t id) { m_id = id; }
    bool IsInterruptible() const { return m_interruptible; }
    void SetInterruptible(bool interruptible) { m_interruptible = interruptible; }

    CFileSpec GetFileSpec() const { return m_file; }
    // Fraction of the development done: 0 until it was started, and while the progress
    // source reports no total.
    float GetProgress();

    bool IsActive() const { return m_active != 0; }
    int GetState() const { return m_state; }
    CRawImageFile* GetRawFile() const { return m_rawFile.get(); }
    // A share of the raw file, for a worker that may outlive this capture.
    std::shared_ptr<CRawImageFile> ShareRawFile() const { return m_rawFile; }
    CCaptureFlow* GetOwner() const { return m_owner; }
    CCamera* GetCamera() const { return m_camera; }
    int GetSecondValue() const { return m_secondValue; }
    int GetDevelopmentMode() const { return m_developmentMode; }

protected:
    // The subclass that starts the development sets the task queues it reports to (not owned).
    void SetProgressSource(CTaskQueues* source) { m_progressSource = source; }
    CTaskQueues* GetProgressSource() const { return m_progressSource; }

private:
    CCaptureFlow* m_owner;
    std::uint8_t m_active = 0;
    std::shared_ptr<CRawImageFile> m_rawFile;
    int m_state = kStateNew;
    CTaskQueues* m_progressSource = nullptr;
    CFileSpec m_file;
    CCamera* m_camera;
    int m_secondValue;
    int m_developmentMode;
    std::int32_t m_id = 0;
    bool m_interruptible = true;
};
