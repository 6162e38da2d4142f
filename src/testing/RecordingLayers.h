// Recording fakes of the scanner and camera layers as the device manager sees them. Each
// identifies INQUIRY data by its vendor text and records every call as a line of text, so a
// test can check the order in which the manager drives the layers.
#pragma once

#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "devices/DeviceLayers.h"

// The vendor text of INQUIRY data (bytes 8..15) without its padding.
std::string InquiryVendor(const std::uint8_t* inquiry);
std::string InquiryProduct(const std::uint8_t* inquiry);

class CRecordingScanner : public IDeviceScanner {
public:
    explicit CRecordingScanner(std::string vendor = "QUORAX") : fVendor(std::move(vendor)) {}

    void SetInterface(CHWInterface* hwInterface) override;
    CHWInterface* GetInterface() override { return fInterface; }
    // Accepts its vendor; the serial is the product text, the model "Sindral <revision>".
    bool IdentifyDevice(CHWInterface* hwInterface, const std::uint8_t* inquiry, std::string& serial,
                        std::string& modelName) override;
    std::string GetScannerModelName(int modelNumber) override {
        return "Model " + std::to_string(modelNumber);
    }
    std::string GetColorDeviceName(const std::string& modelName, const std::string& serial) override {
        return modelName + "/" + serial;
    }
    void SetColorDevice(const std::string& name, bool force) override;
    void SetFolder(const CFileSpec& folder) override;
    void MarkForReidentification() override { calls.push_back("reidentify"); }
    bool SendsD2OnRelease() override { return sendsD2; }

    bool sendsD2 = false;
    std::vector<std::string> calls;
    CFileSpec folder;

private:
    std::string fVendor;
    CHWInterface* fInterface = nullptr;
};

class CRecordingCamera : public IDeviceCamera {
public:
    explicit CRecordingCamera(std::string vendor = "QLVRNS") : fVendor(std::move(vendor)) {}

    int Connect(CHWInterface* hwInterface, bool flag) override;
    CHWInterface* GetCommandInterface() override { return fInterface; }
    // Accepts its vendor; the name is "<product>_1", the model "Calvex".
    bool IdentifyDevice(const std::uint8_t* inquiry, CHWInterface* hwInterface, std::string& name,
                        std::string& modelName) override;
    void GetBackIdentity(std::string& name, std::string& modelName) override;
    std::string GetBackModelName(int modelCode) override { return "Back " + std::to_string(modelCode); }
    std::string GetModeText(int flag, const std::string& modelName, const std::string& name) override {
        return std::to_string(flag) + ":" + modelName + "/" + name;
    }
    void SetColorDevice(const std::string& name, bool force) override;
    void OnInterfaceAttached() override { calls.push_back("attached"); }
    void OnInterfaceReleased() override { calls.push_back("released"); }
    void SetRescanning(bool rescanning) override {
        calls.push_back(rescanning ? "rescanning on" : "rescanning off");
    }
    void SetFolder(const CFileSpec& folder) override;

    std::vector<std::string> calls;
    CFileSpec folder;
    std::string identityName = "77_88";

private:
    std::string fVendor;
    CHWInterface* fInterface = nullptr;
};
