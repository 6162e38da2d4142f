// The progress window that a long scanner operation opens for itself (downloads of firmware and
// logic images, the measurement of a holder): while it lives it is the scanner's progress
// object, so that the operation's texts and the user's cancel go through it; the previous
// progress object comes back when it closes.
#pragma once

#include <memory>
#include <string>

#include "settings/MessageFactory.h"
#include "settings/Progress.h"

class CScannerProgressWindow {
public:
    CScannerProgressWindow(CProgress*& scannerProgress, const std::string& text)
        : fSlot(scannerProgress), fKept(scannerProgress) {
        if (CMessageFactory* messages = GetMessageFactory())
            fWindow.reset(messages->CreateProgress());
        if (fWindow == nullptr)
            return;
        fWindow->Begin(100, text.c_str());
        fWindow->SetText(text.c_str());
        fSlot = fWindow.get();
    }
    ~CScannerProgressWindow() { Close(); }
    CScannerProgressWindow(const CScannerProgressWindow&) = delete;
    CScannerProgressWindow& operator=(const CScannerProgressWindow&) = delete;

    // Lets the window process its messages.
    void Pump() {
        if (fWindow != nullptr)
            fWindow->IsCancelled();
    }
    // Closes the window and gives the scanner its previous progress object back.
    void Close() {
        if (fWindow != nullptr) {
            fWindow->End();
            fWindow.reset();
        }
        fSlot = fKept;
    }

private:
    CProgress*& fSlot;
    CProgress* fKept;
    std::unique_ptr<CProgress> fWindow;
};
