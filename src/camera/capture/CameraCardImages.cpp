// Operations of the camera on the shots stored on its back's card.
#include "camera/capture/Camera.h"
#include "camera/commands/CameraHW.h"
#include "camera/storage/K40ImageDirectory.h"
#include "imagefiles/K40ImageData.h"

namespace {

// The entry of the back's card directory that lists the shot (by its identity, back serial and
// file name), or −1 without a directory or such an entry.
int FindCardImageEntry(CCameraHW* hw, const CK40_ImageData& shot, CK40_ImageDirectory*& directory) {
    directory = hw != nullptr ? hw->GetImageDirectory() : nullptr;
    if (directory == nullptr)
        return -1;
    const std::string name = shot.m_fileSpec.GetName();
    return directory->FindEntry(shot.m_imageID, shot.m_backSN, name.empty() ? nullptr : name.c_str());
}

} // namespace

int CCamera::DeleteCardImage(const CK40_ImageData& shot, bool deferred) {
    CK40_ImageDirectory* directory = nullptr;
    const int index = FindCardImageEntry(m_hw.get(), shot, directory);
    if (index < 0)
        return -1;
    directory->DeleteEntry(index, deferred);
    return index;
}

int CCamera::SetCardImageValue(const CK40_ImageData& shot, std::uint8_t value) {
    CK40_ImageDirectory* directory = nullptr;
    const int index = FindCardImageEntry(m_hw.get(), shot, directory);
    if (index < 0)
        return -1;
    // Sent only for an entry of a directory read from the card's file table.
    directory->SetCardFileFlag(index, value);
    return index;
}
