// A fake sysfs tree in a private temporary folder, laid out as the kernel lays out SCSI generic
// devices: class/scsi_generic/sgN/device links to devices/.../H:C:T:L with the INQUIRY files,
// class/scsi_host/hostH/proc_name names the host driver. Removed with the object.
#pragma once

#include <string>

class CFakeSysfs {
public:
    CFakeSysfs();
    CFakeSysfs(const CFakeSysfs&) = delete;
    CFakeSysfs& operator=(const CFakeSysfs&) = delete;
    ~CFakeSysfs();

    const std::string& Root() const { return fRoot; }

    // Values are written as the kernel writes them (vendor padded to 8, model to 16, with a line break).
    void AddScsiGeneric(const std::string& sgName, int host, int channel, int target, int lun,
                        const std::string& vendor, const std::string& model, const std::string& revision,
                        int type, const std::string& procName);
    // For odd entries: any file (folders created) and any symbolic link, relative to the root.
    void WriteFile(const std::string& relativePath, const std::string& content);
    void Symlink(const std::string& relativePath, const std::string& target);

private:
    std::string fRoot;
};
