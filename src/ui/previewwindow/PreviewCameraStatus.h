// What the preview window asks of the current camera while it follows the device: the
// capture types the back can take, its type and model, its capture state, the poll of the
// open capture file, host shooting and the remote capture mode. The camera interface of the
// window provides it when it derives from this interface; otherwise the window reads the
// device's CCamera through CCameraStatusOfCamera. Tests give recording fakes.
#pragma once

#include <cstdint>

class CCamera;
class CCaptureFlow;
class CFileSpec;

class IPreviewCameraStatus {
public:
    using RemoteCaptureCallback = void (*)(const CFileSpec& file, void* userData);

    virtual ~IPreviewCameraStatus() = default;
    // The back exists (a camera object with a back).
    virtual bool HasBack() = 0;
    // The back reports itself connected.
    virtual bool IsBackConnected() = 0;
    // The back type (3 to 8), -1 without a back; the camera model code: the body code of the
    // body the back is used on (99 none).
    virtual int GetBackType() = 0;
    virtual int GetCameraModelCode() = 0;
    // The camera type of the preferences' kind (99 unknown).
    virtual int GetCameraType() { return 99; }
    // 1 no usable back, 2 ready, 3 busy.
    virtual int GetCaptureState(bool refresh) = 0;
    // The camera runs a long operation of its own.
    virtual bool IsBusy() { return false; }
    // After a device change: the driver's device list behind the back's transport is read
    // again and the back attached anew; false when its transport is not the scanner driver's.
    virtual bool ReconnectTransport() { return false; }
    // Whether a shot of the capture type (0 single, 1 four-shot, 2 sixteen-shot, 3 live
    // video or analysed exposure) can be taken.
    virtual bool SupportsCaptureType(int captureType) = 0;
    // The status of the open capture file's poll (0 idle); when that is 0 and the camera
    // holds a pending state, the back's state.
    virtual int PollCaptureStatus() = 0;
    // The open capture file is connected to the back.
    virtual bool IsOpenFileConnected() { return IsBackConnected(); }
    virtual void StopHostShooting() {}
    // The remote capture mode: on with a callback, off without. False while shots are
    // still queued.
    virtual bool SetRemoteCapture(bool on, RemoteCaptureCallback callback, void* userData) = 0;
    virtual bool IsRemoteCaptureMode() = 0;
    // Hands the next queued shot to the remote capture callback; false when none waits.
    virtual bool DeliverQueuedRemoteCapture() = 0;
    // Shots still queued in the camera.
    virtual int GetQueuedCaptureCount() = 0;
    // Writes the back's capture mode page: 0, or -3 when the back does not support it.
    virtual int WriteCaptureModePage(bool useTimeout) = 0;
};

// The status over a CCamera of the device list (not owned). With the capture flow that works
// with that camera, the poll is the flow's (its reactions to the back's state run with it).
class CCameraStatusOfCamera : public IPreviewCameraStatus {
public:
    void SetCamera(CCamera* camera) { m_camera = camera; }
    CCamera* GetCamera() const { return m_camera; }
    void SetCaptureFlow(CCaptureFlow* flow) { m_flow = flow; }

    bool HasBack() override;
    bool IsBackConnected() override;
    int GetBackType() override;
    int GetCameraModelCode() override;
    int GetCaptureState(bool refresh) override;
    bool IsBusy() override;
    bool ReconnectTransport() override;
    bool SupportsCaptureType(int captureType) override;
    int PollCaptureStatus() override;
    void StopHostShooting() override;
    bool SetRemoteCapture(bool on, RemoteCaptureCallback callback, void* userData) override;
    bool IsRemoteCaptureMode() override { return m_remote; }
    bool DeliverQueuedRemoteCapture() override;
    int GetQueuedCaptureCount() override;
    int WriteCaptureModePage(bool useTimeout) override;

private:
    CCamera* m_camera = nullptr;
    CCaptureFlow* m_flow = nullptr;
    bool m_remote = false;
};
