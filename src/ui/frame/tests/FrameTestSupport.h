// What the frame tests share: a preview window and view that record what the tool windows
// send them, a scripted key state, and a language pack of solid-colour pictures that keeps
// the names it was asked for.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>

#include "core/KeyStateSource.h"
#include "ui/frame/PreviewLinks.h"
#include "ui/frame/ToolWindow.h"
#include "ui/frame/UndoCommand.h"
#include "ui/kit/QtPlatform.h"
#include "ui/kit/ResourceImages.h"

struct CRecordedMessage {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool operator==(const CRecordedMessage&) const = default;
};

// A window that keeps the numbered messages posted to it.
class CMessageSink : public QWidget {
public:
    bool event(QEvent* event) override {
        if (event->type() == CWindowMessageEvent::EventType()) {
            auto* message = static_cast<CWindowMessageEvent*>(event);
            m_messages.push_back({message->m_message, message->m_wParam, message->m_lParam});
            return true;
        }
        return QWidget::event(event);
    }
    // Delivers what is still posted, then hands over and forgets everything kept.
    std::vector<CRecordedMessage> Take() {
        QCoreApplication::sendPostedEvents(this);
        return std::exchange(m_messages, {});
    }
    std::vector<CRecordedMessage> m_messages;
};

class CFakePreviewWindow : public IPreviewWindowLink {
public:
    QWidget* GetWindow() override { return &m_window; }
    void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        m_posted.push_back({message, wParam, lParam});
    }
    std::intptr_t SendMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override {
        m_sent.push_back({message, wParam, lParam});
        return 0;
    }
    void SetToolButtonCheck(int toolIndex, bool check) override {
        m_buttons[toolIndex] = check;
        m_buttonCalls.push_back({toolIndex, check});
    }
    int GetCurrentDeviceType() override { return m_deviceType; }
    int GetCurrentCameraBackType() override { return m_backType; }
    void ShowStatusText(unsigned textId) override { m_statusTexts.push_back(textId); }
    bool IsCurrentFile(const CFileSpec& file) override {
        return !m_openFile.GetName().empty() && m_openFile.GetFullPath() == file.GetFullPath();
    }
    void ExchangeCurrentFileSpec(const CFileSpec& file) override { m_openFile = file; }
    void SetMainWindowTitle(const QString& name) override { m_titles.push_back(name); }
    bool IsFileSupported(const CFileSpec& file) override {
        m_checkedFiles.push_back(file.GetName());
        return m_supportsFiles;
    }
    bool IsCropMaskShown() override { return m_cropMaskShown; }
    bool PreTranslateMessage(CKeyMessage& message) override {
        m_translatedKeys.push_back({message.m_message, message.m_key});
        return m_takeKeys;
    }
    std::vector<std::pair<unsigned, unsigned>> m_translatedKeys;
    bool m_takeKeys = false;

    QWidget m_window;
    bool m_cropMaskShown = false;
    std::vector<unsigned> m_statusTexts;
    std::vector<CRecordedMessage> m_posted;
    std::vector<CRecordedMessage> m_sent;
    std::map<int, bool> m_buttons;
    std::vector<std::pair<int, bool>> m_buttonCalls;
    int m_deviceType = -1;
    int m_backType = -1;
    std::vector<std::string> m_checkedFiles;
    bool m_supportsFiles = true;
    CFileSpec m_openFile;
    std::vector<QString> m_titles;
};

class CFakePreviewView : public IPreviewViewLink {
public:
    QObject* GetLinkObject() override { return m_linkObject; }
    IPreviewWindowLink* GetPreviewWindow() override { return m_hasWindow ? &m_window : nullptr; }
    void RequestUpdate(int kind, int) override { m_updates.push_back(kind); }
    bool AddSetupState(std::unique_ptr<CUndoCommand> command) override {
        m_undoList.push_back(std::move(command));
        return true;
    }
    bool IsFullScreen() override { return false; }
    void SetCropMaskColor(std::uint32_t colour) override { m_maskColours.push_back(colour); }
    void InvalidateView() override { ++m_invalidations; }

    CFakePreviewWindow m_window;
    std::vector<std::uint32_t> m_maskColours;
    int m_invalidations = 0;
    QObject* m_linkObject = nullptr;
    bool m_hasWindow = true;
    std::vector<int> m_updates;
    std::vector<std::unique_ptr<CUndoCommand>> m_undoList;
};

// Alt, Ctrl and Shift as a test sets them; installed while it lives.
class CScriptedKeys : public IKeyStateSource {
public:
    CScriptedKeys() { SetKeyStateSource(this); }
    ~CScriptedKeys() override { SetKeyStateSource(nullptr); }
    bool IsKeyHeld(int key) override { return key >= 0 && key < 4 && m_held[key]; }
    bool m_held[4] = {false, false, false, false};
};

// Pictures of one colour each; remembers the bitmap names asked for in order.
class CSolidImages : public IResourceImageSource {
public:
    CSolidImages() { SetResourceImageSource(this); }
    ~CSolidImages() override { SetResourceImageSource(nullptr); }
    QPixmap LoadBitmap(const QString& name) override {
        m_names.push_back(name.toStdString());
        return Solid(ColorOfName(name));
    }
    QPixmap LoadIcon(int id) override {
        auto it = m_icons.find(id);
        return it == m_icons.end() ? QPixmap() : Solid(it->second);
    }
    static QColor ColorOfName(const QString& name) {
        const size_t hash = std::hash<std::string>()(name.toStdString());
        return QColor(static_cast<int>(hash & 0xFF), static_cast<int>((hash >> 8) & 0xFF), static_cast<int>((hash >> 16) & 0xFF));
    }
    static QPixmap Solid(const QColor& color) {
        QPixmap pixmap(16, 16);
        pixmap.fill(color);
        return pixmap;
    }

    std::vector<std::string> m_names;
    std::map<int, QColor> m_icons;
};

// An undo command that tells when it ran and when it went.
class CTrackedCommand : public CUndoCommand {
public:
    CTrackedCommand(int* runs, bool* deleted) : m_runs(runs), m_deleted(deleted) {}
    ~CTrackedCommand() override { *m_deleted = true; }
    bool DoIt() override {
        ++*m_runs;
        return true;
    }

private:
    int* m_runs;
    bool* m_deleted;
};

// Processes events until the condition holds (at most two seconds).
template <class Condition>
bool WaitFor(Condition condition) {
    QElapsedTimer timer;
    timer.start();
    while (!condition()) {
        if (timer.elapsed() > 2000)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}
