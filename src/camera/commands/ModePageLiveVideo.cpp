#include "camera/commands/ModePageLiveVideo.h"

CModePageLiveVideo::CModePageLiveVideo() : CModePage(kPageLiveVideo, 28) {}

void CModePageLiveVideo::SetFormat(std::uint8_t imageType, const std::array<std::uint16_t, 4>& crop,
                                   std::uint8_t subsampling) {
    Set8(4, imageType);
    for (int i = 0; i < 4; ++i)
        Set16(5 + 2 * static_cast<std::size_t>(i), crop[static_cast<std::size_t>(i)]);
    Set8(13, subsampling);
}

CModePageLiveVideoCF::CModePageLiveVideoCF() : CModePage(kPageLiveVideo, 32) {}

void CModePageLiveVideoCF::SetCrop(std::uint16_t cropA, std::uint16_t cropB, std::uint8_t subsampling) {
    Set16(9, cropA);
    Set16(11, cropB);
    Set8(13, subsampling);
}
