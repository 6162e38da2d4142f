// The application's answer to what the desktop camera and capture flow ask of its windows:
// the version text, the linked applications, opening and closing the card browser and
// painting while a capture runs. Operations whose window the application does not have do
// nothing.
#pragma once

#include <cstdint>
#include <string>

#include "camera/capture/CaptureWindowSide.h"

class CApp;

class CAppCaptureWindowSide : public ICaptureWindowSide {
public:
    // The application may be null (no windows).
    explicit CAppCaptureWindowSide(CApp* app) : m_app(app) {}

    std::string GetVersionText() override;
    std::string GetCurrentDeviceIoctlName() override;
    // An open-file dialog on the main window, run modally from the camera's folder location.
    std::string ChooseFileToOpen() override;
    // The card browser, on the camera's card when asked (the back announced its card).
    void OpenBrowserWindow(bool cameraCard) override;
    void CloseBrowserWindow() override;
    // Handles pending events without user input (posted and paint events), a few at most.
    // A shot's progress in the preview window's progress area (handed to the window's thread
    // when it comes from another); nothing without a preview window or while quitting.
    void ShowCaptureProgress(const std::string& text, double fraction) override;
    void PumpEvents(int maxEvents) override;
    void PumpPaintEvents(int maxEvents) override;
    // An exit (File > Exit, the frame's close or a signal) came while idle work ran, or the
    // application is quitting.
    bool IsExitWaiting() override;
    void StopPreviewRender() override;
    void InvalidatePreview() override;
    // The detail window's views update from the current picture, their threads suspended
    // (handed to the user-interface thread when asked from another); nothing without a
    // detail window or while quitting.
    void UpdateDetailFeedback(CRawImageFile* image) override;
    bool OpenInLinkedApp(const std::string& path, std::uint8_t option) override;
    // The browsers' folder watching is stopped around the rename (RenameWatchedFolder).
    bool RenameWatchedFile(const std::string& oldPath, const std::string& newPath) override;
    // A CGetText dialog over the active window (the main window when none is active).
    std::string AskText(const std::string& prompt, const std::string& title, const std::string& initialText) override;
    void ShowTaskWindow(bool show) override;
    // The task window's rows follow its manager (rebuilt whole when the manager's list changed).
    void UpdateTaskWindow() override;
    void SetTaskListSource(CTaskManager* manager) override;
    void ReleaseTaskListSource(CTaskManager* manager) override;

private:
    CApp* m_app;
};
