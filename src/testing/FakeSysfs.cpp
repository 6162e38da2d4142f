#include "testing/FakeSysfs.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;

namespace {

std::string Padded(const std::string& text, std::size_t width) {
    std::string padded = text;
    if (padded.size() < width)
        padded.append(width - padded.size(), ' ');
    return padded + "\n";
}

} // namespace

CFakeSysfs::CFakeSysfs() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/sysfs-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr)
        throw std::runtime_error("mkdtemp failed");
    fRoot = pattern;
}

CFakeSysfs::~CFakeSysfs() {
    std::error_code error;
    fs::remove_all(fRoot, error);
}

void CFakeSysfs::WriteFile(const std::string& relativePath, const std::string& content) {
    const fs::path path = fs::path(fRoot) / relativePath;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
}

void CFakeSysfs::Symlink(const std::string& relativePath, const std::string& target) {
    const fs::path path = fs::path(fRoot) / relativePath;
    fs::create_directories(path.parent_path());
    fs::create_symlink(target, path);
}

void CFakeSysfs::AddScsiGeneric(const std::string& sgName, int host, int channel, int target, int lun,
                                const std::string& vendor, const std::string& model,
                                const std::string& revision, int type, const std::string& procName) {
    const std::string hostName = "host" + std::to_string(host);
    const std::string address = std::to_string(host) + ":" + std::to_string(channel) + ":" +
                                std::to_string(target) + ":" + std::to_string(lun);
    const std::string deviceFolder = "devices/pci0000:00/" + hostName + "/target" + std::to_string(host) +
                                     ":" + std::to_string(channel) + ":" + std::to_string(target) + "/" +
                                     address;
    WriteFile(deviceFolder + "/vendor", Padded(vendor, 8));
    WriteFile(deviceFolder + "/model", Padded(model, 16));
    WriteFile(deviceFolder + "/rev", Padded(revision, 4));
    WriteFile(deviceFolder + "/type", std::to_string(type) + "\n");
    WriteFile(deviceFolder + "/scsi_generic/" + sgName + "/dev", "21:0\n");
    Symlink(deviceFolder + "/scsi_generic/" + sgName + "/device", "../..");
    Symlink("class/scsi_generic/" + sgName, "../../" + deviceFolder + "/scsi_generic/" + sgName);
    if (!fs::exists(fs::path(fRoot) / "class/scsi_host" / hostName / "proc_name"))
        WriteFile("class/scsi_host/" + hostName + "/proc_name", procName + "\n");
}
