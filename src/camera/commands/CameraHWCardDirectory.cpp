// The back's card: the FAT figures of the type-3 disk, the logical disk and card FAT of the
// later backs, the card image directory built from them, the disk table and the card
// information.
#include <algorithm>
#include <memory>

#include "camera/commands/CameraHW.h"
#include "camera/commands/CameraHWOwner.h"
#include "camera/commands/ModePageDisk.h"
#include "camera/storage/K40ImageDirectory.h"
#include "platform/ByteOrder.h"

void CCameraHW::CardDirectoryFree() {
    m_cardDirectory.reset();
    m_diskTable.clear();
}

CK40_ImageDirectory* CCameraHW::CardDirectoryRefresh() {
    if (m_backType == kBackCalvex) {
        if (m_cardDirectory == nullptr)
            RefreshCardDirectory(nullptr);
        return m_cardDirectory.get();
    }
    if (m_cardDirectory == nullptr || m_device.disk.directoryStale)
        RefreshCardDirectory(nullptr);
    return m_cardDirectory.get();
}

void CCameraHW::RefreshCardDirectory(IDeviceCamera* owner) {
    if (owner != nullptr)
        m_cardOwner = owner;
    SDiskRecord& disk = m_device.disk;
    if (m_backType == kBackCalvex) {
        if (disk.blockCount == 0)
            return;
        CardDirectoryFree();
        disk.fileCount = 0;
        CModePageFAT page;
        if (ReadModePage(page, kPageFAT) == kCamOK && page.IsUsable()) {
            disk.fileCount = page.GetFileCount();
            disk.maxFileCount = page.GetMaximumFileCount();
            disk.smallSize = page.GetSmallSize();
            disk.largeSize = page.GetLargeSize();
            disk.firstBlock = page.GetFirstBlock();
            disk.lastBlock = page.GetLastBlock();
            disk.fatVersion = page.GetFATVersion();
        }
        if (disk.fileCount != 0)
            m_cardDirectory = std::make_shared<CK40_ImageDirectory>(m_cardOwner, this, nullptr);
        return;
    }
    if (m_backType != kBackLeica && m_backType != kBackLater)
        return;
    CModePageLogicalDisk logical(m_backType == kBackLeica);
    if (ReadModePage(logical, kPageDataSelection) != kCamOK) {
        disk.fileCount = 0;
        m_cardDirectory.reset();
        return;
    }
    disk.fileCount = logical.GetFileCount();
    std::string cardName;
    if (m_backType == kBackLater) {
        CModePageCardFAT cardFat;
        if (ReadModePage(cardFat, kPageFAT) == kCamOK)
            cardName = cardFat.GetCardName();
    }
    if (m_cardDirectory != nullptr)
        m_cardDirectory->Refresh(false, false);
    else
        m_cardDirectory = std::make_shared<CK40_ImageDirectory>(m_cardOwner, this, cardName.c_str());
    disk.directoryStale = false;
}

std::uint32_t CCameraHW::GetFileCount() {
    if (m_backType == kBackCalvex)
        return m_device.disk.fileCount;
    if (m_backType != kBackLeica && m_backType != kBackLater)
        return 0;
    CModePageLogicalDisk logical(m_backType == kBackLeica);
    if (ReadModePage(logical, kPageDataSelection) == kCamOK)
        m_device.disk.fileCount = logical.GetFileCount();
    return m_device.disk.fileCount;
}

bool CCameraHW::GetCardInfo(std::array<std::uint8_t, 72>& out) {
    out.fill(0);
    if (m_backType != kBackLater)
        return false;
    if (m_device.card.readTime == 0)
        ReadCardInfo();
    const SCardInfo& card = m_device.card;
    if (card.readTime == 0)
        return false;
    byteorder::StoreLE32(out.data(), card.readTime);
    std::copy(card.figures.begin(), card.figures.end(), out.begin() + 4);
    out[4 + card.figures.size()] = 1;
    return true;
}

CCameraHW::SDiskRecord* CCameraHW::GetDiskRecord() {
    return m_backType == kBackLeica || m_backType == kBackLater ? &m_device.disk : nullptr;
}

void CCameraHW::SetCalibrationPairs(std::vector<SK40CalibrationPair> pairs) {
    m_diskTable.clear();
    for (const SK40CalibrationPair& pair : pairs)
        m_diskTable.push_back({pair.backId, reinterpret_cast<const void*>(std::uintptr_t{pair.colorRecordId}),
                               pair.shotRecordId});
    m_calibrationPairs = std::move(pairs);
}

bool CCameraHW::LookupDiskTable(std::uint32_t key, std::uint32_t& size, const void*& pointer) const {
    const auto it = std::find_if(m_diskTable.begin(), m_diskTable.end(),
                                 [key](const SDiskTableEntry& entry) { return entry.key == key; });
    if (it == m_diskTable.end())
        return false;
    size = it->size;
    pointer = it->pointer;
    return true;
}

bool CCameraHW::HasCardDirectory() const {
    return m_connected && m_device.valid && m_backType == kBackCalvex && m_cardDirectory != nullptr;
}

bool CCameraHW::IsSecondBrandBack() const {
    return LookupProduct(m_inquiry.data()) == 6;
}

SK40CardLayout CCameraHW::GetCardLayout() const {
    SK40CardLayout layout;
    const SDiskRecord& disk = m_device.disk;
    if (m_backType == kBackCalvex) {
        layout.fatEntries = disk.maxFileCount;
        layout.smallLength = disk.smallSize;
        layout.largeLength = disk.largeSize;
        layout.firstDataSector = disk.firstBlock;
        layout.endSector = disk.lastBlock;
        layout.fatFormat = disk.fatVersion;
    } else {
        layout.fatEntries = disk.fileCount;
    }
    return layout;
}

CFileSpec CCameraHW::GetCameraFolder() const {
    return m_owner != nullptr ? m_owner->GetCameraFolder() : CFileSpec();
}

bool CCameraHW::GetConnectedSerial(std::uint32_t& serial) {
    serial = m_connected && m_device.valid ? m_device.serialNumber : 0;
    return m_connected && m_device.valid;
}
