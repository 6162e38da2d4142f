#include "ui/frame/PreviewLinks.h"

#include <stdexcept>

#include "settings/MessageFactory.h"

void ICaptureFlowLink::PreprocessFile(const std::string&) {
    throw std::runtime_error("CCaptureFlow::PreprocessFile is deprecated!");
}

bool ICaptureFlowLink::ConfirmQuit() {
    // Message 16 of the "Confirm" group (4): quit with tasks pending?
    if (!AskMessageQuestion(4, 16))
        return false;
    CancelAndStopTasks();
    return true;
}
