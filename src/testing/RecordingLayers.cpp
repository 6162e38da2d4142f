#include "testing/RecordingLayers.h"

#include "devices/HWInterface.h"

namespace {

std::string TrimmedText(const std::uint8_t* bytes, std::size_t length) {
    std::string text(reinterpret_cast<const char*>(bytes), length);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\0'))
        text.pop_back();
    return text;
}

std::string Address(CHWInterface* hw) {
    if (hw == nullptr)
        return "none";
    return std::to_string(hw->fDeviceID.bus) + ":" + std::to_string(hw->fDeviceID.unit);
}

} // namespace

std::string InquiryVendor(const std::uint8_t* inquiry) {
    return TrimmedText(inquiry + 8, 8);
}

std::string InquiryProduct(const std::uint8_t* inquiry) {
    return TrimmedText(inquiry + 16, 16);
}

void CRecordingScanner::SetInterface(CHWInterface* hwInterface) {
    calls.push_back("interface " + Address(hwInterface));
    fInterface = hwInterface;
}

bool CRecordingScanner::IdentifyDevice(CHWInterface*, const std::uint8_t* inquiry, std::string& serial,
                                       std::string& modelName) {
    if (InquiryVendor(inquiry) != fVendor)
        return false;
    serial = InquiryProduct(inquiry);
    modelName = "Sindral " + TrimmedText(inquiry + 32, 4);
    return true;
}

void CRecordingScanner::SetColorDevice(const std::string& name, bool force) {
    calls.push_back("color " + name + (force ? " forced" : ""));
}

void CRecordingScanner::SetFolder(const CFileSpec& newFolder) {
    folder = newFolder;
}

int CRecordingCamera::Connect(CHWInterface* hwInterface, bool) {
    calls.push_back("connect " + Address(hwInterface));
    fInterface = hwInterface;
    return 0;
}

bool CRecordingCamera::IdentifyDevice(const std::uint8_t* inquiry, CHWInterface*, std::string& name,
                                      std::string& modelName) {
    if (InquiryVendor(inquiry) != fVendor)
        return false;
    name = InquiryProduct(inquiry) + "_1";
    modelName = "Calvex";
    return true;
}

void CRecordingCamera::GetBackIdentity(std::string& name, std::string& modelName) {
    name = identityName;
    modelName = "Calvex";
}

void CRecordingCamera::SetColorDevice(const std::string& name, bool force) {
    calls.push_back("color " + name + (force ? " forced" : ""));
}

void CRecordingCamera::SetFolder(const CFileSpec& newFolder) {
    folder = newFolder;
}
