// ICaptureWindowSide: what the desktop camera and capture flow ask of the application's
// windows: the version text, the image browser, the preview's offscreen and its capture
// progress, the task window, the log progress window's status lines and live preview, the
// main window title and opening a file in its linked application. The application answers
// it; every operation does nothing (or answers empty) when its window is not there.
#pragma once

#include <cstdint>
#include <string>

class CRawImageFile;
class CTaskManager;

class ICaptureWindowSide {
public:
    virtual ~ICaptureWindowSide() = default;

    virtual std::string GetVersionText() { return {}; }
    // The name of the current device when it is reached through the scanner driver's
    // interface; empty otherwise.
    virtual std::string GetCurrentDeviceIoctlName() { return {}; }
    // Asks the user for a file to open (the windows of the application disabled meanwhile);
    // empty when none was chosen.
    virtual std::string ChooseFileToOpen() { return {}; }
    // The image browser window on the camera's card, and its closing.
    virtual void OpenBrowserWindow(bool cameraCard) { (void)cameraCard; }
    virtual void CloseBrowserWindow() {}

    // The preview's offscreen: its width in pixels and its line count.
    virtual std::int32_t GetOffscreenWidth() { return 0; }
    virtual std::int32_t GetOffscreenLineCount() { return 0; }
    // The preview window's capture progress: a text and a fraction (-1 clears it).
    virtual void ShowCaptureProgress(const std::string& text, double fraction) {
        (void)text;
        (void)fraction;
    }
    // Lets the user interface paint: handles at most `maxEvents` pending events without
    // user input.
    virtual void PumpEvents(int maxEvents) { (void)maxEvents; }
    // Lets the user interface paint and nothing else (a capture's progress pumps with the
    // paint-only flags: no timer or queued call runs inside the capture).
    virtual void PumpPaintEvents(int maxEvents) { PumpEvents(maxEvents); }
    // True when the program was asked to end and waits for the running work to return.
    virtual bool IsExitWaiting() { return false; }
    // Ends a render of the preview still running on its own thread, and waits for it: the
    // render reads the image data that opening another file rewrites.
    virtual void StopPreviewRender() {}
    // The preview window shows the current file's settings anew: its setups list is refilled
    // and its output controls refreshed.
    virtual void InvalidatePreview() {}
    // The capture flow's current file changed (a shot, a shot developed again; `image` is
    // its entry of the flow's image list, null when not listed): every detail view updates
    // its feedback from the current picture directly on the user-interface thread, with the
    // views' feedback threads suspended for the time.
    virtual void UpdateDetailFeedback(CRawImageFile* image) { (void)image; }

    virtual void ShowTaskWindow(bool show) { (void)show; }
    // The task window shows its manager's tasks anew: it takes the manager's list-changed
    // flag and refreshes with it.
    virtual void UpdateTaskWindow() {}
    // The task window lists the manager's tasks (null: none); ReleaseTaskListSource lets a
    // manager that is going away go when the window lists it.
    virtual void SetTaskListSource(CTaskManager* manager) { (void)manager; }
    virtual void ReleaseTaskListSource(CTaskManager* manager) { (void)manager; }
    virtual void SetStatusText(int kind, const std::string& text) {
        (void)kind;
        (void)text;
    }
    virtual void EndStatus() {}
    virtual void SetMainWindowTitle(const std::string& title) { (void)title; }
    // Asks the user for one line of text in a modal text dialog over the window in the
    // foreground (UTF-8 prompt, title and initial text); empty when the user cancels.
    virtual std::string AskText(const std::string& prompt, const std::string& title, const std::string& initialText) {
        (void)prompt;
        (void)title;
        (void)initialText;
        return {};
    }
    // Renames a file the browsers may watch, their watching stopped around the rename; an
    // existing file is never replaced. False, with errno set, when nothing was renamed.
    virtual bool RenameWatchedFile(const std::string& oldPath, const std::string& newPath);
    // Hands a path to the application linked with its kind; true when something started.
    virtual bool OpenInLinkedApp(const std::string& path, std::uint8_t option) {
        (void)path;
        (void)option;
        return false;
    }
};
