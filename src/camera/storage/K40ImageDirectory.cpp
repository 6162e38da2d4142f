#include "camera/storage/K40ImageDirectory.h"

#include <cstring>

#include "devices/CameraTransferHW.h"
#include "devices/DeviceLayers.h"

CK40_ImageDirectory::CK40_ImageDirectory(IDeviceCamera* camera, const char* familyName) {
    Init(camera);
    if (familyName != nullptr) {
        std::strncpy(m_familyName.data(), familyName, kFamilyNameSize - 1);
        m_familyName[kFamilyNameSize - 1] = '\0';
    }
}

CK40_ImageDirectory::~CK40_ImageDirectory() = default;

void CK40_ImageDirectory::Init(IDeviceCamera* camera) {
    m_camera = camera;
    m_familyName.fill('\0');
    m_entryCount = 0;
    // Owned tables: a directory that still holds them frees them here rather than losing them.
    ReleaseTables();
    m_serial = 0;
    m_value1 = 0;
    m_value2 = 0;
    m_pendingDeletions = false;
    if (camera != nullptr) {
        if (ICameraTransferHW* commands = camera->GetCommandLayer()) {
            std::uint32_t serial = 0;
            if (commands->GetConnectedSerial(serial))
                m_serial = serial;
        }
    }
}

void CK40_ImageDirectory::ReleaseTables() {
    m_entries.reset();
    m_cardFiles.reset();
}

void CK40_ImageDirectory::SetFolder(const CFileSpec& spec) {
    ReleaseTables();
    Init(m_camera);
    m_fileSpec = spec;
}

bool CK40_ImageDirectory::IsFromFolder() const {
    return !m_fileSpec.GetFullPath().empty();
}

CK40_ImageDirectoryEntry* CK40_ImageDirectory::CreateEntries(std::uint32_t count) {
    m_entries = std::make_unique<CK40_ImageDirectoryEntry[]>(count);
    return m_entries.get();
}

CK40_CardFile* CK40_ImageDirectory::CreateCardFiles(std::uint32_t count) {
    m_cardFiles = std::make_unique<CK40_CardFile[]>(count);
    return m_cardFiles.get();
}
