// How a camera file's stored 16-bit preview is developed from the binned sensor picture: the
// tethered shot stores its preview through the camera's preview chain, and a picture binned
// later (a card shot's transfer, a preview rebuilt with another neutral) takes the same
// development so that the file's setting, the browsers' thumbnails and the opening of the file
// start from the same kind of picture.
#pragma once

#include <cstddef>
#include <cstdint>

class CRawImageFile;

// Develops `pixels` binned pixels (three 16-bit sensor samples each) of `file`'s picture into
// `developed` (three 14-bit samples each, as the stored preview keeps them): through the
// camera's pixel correction for the file's capture record (its sensor type and mode word, its
// gain scale as exposure) with the white-balance gains given. The two buffers may be the same.
void DevelopBinnedPreview(CRawImageFile& file, const float gains[3], const std::uint16_t* binned,
                          std::uint16_t* developed, std::size_t pixels);
