// The process-wide firmware-upload flag: set while a firmware package is uploaded, so that
// the device layer's command handling knows; false by default. Any thread.
#pragma once

bool IsFirmwareUploadActive();
void SetFirmwareUploadActive(bool active);

// Keeps the flag's value at construction and puts it back at destruction, whatever happened
// in between.
class CFirmwareUploadFlagKeeper {
public:
    CFirmwareUploadFlagKeeper() : m_saved(IsFirmwareUploadActive()) {}
    CFirmwareUploadFlagKeeper(const CFirmwareUploadFlagKeeper&) = delete;
    CFirmwareUploadFlagKeeper& operator=(const CFirmwareUploadFlagKeeper&) = delete;
    ~CFirmwareUploadFlagKeeper() { SetFirmwareUploadActive(m_saved); }

private:
    bool m_saved;
};
