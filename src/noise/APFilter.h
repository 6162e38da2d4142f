// Direction-adaptive filter of a developed 16-bit RGB image, in place: each pixel is blended
// with a value filtered along the direction in which its 5 x 5 neighbourhood varies least.
// The development driver runs it only on request ("APFilter" debug key).
#pragma once

#include <cstdint>

// The filter's record. `copy` holds the unfiltered input (same layout as `image`); it is
// allocated by InitAPFilterImage with malloc and freed by the caller with free.
struct APFilterImage {
    std::int32_t windowWidth = 5;
    std::int32_t windowHeight = 5;
    std::int32_t width = 0;
    std::int32_t height = 0;
    std::uint16_t* image = nullptr;
    std::uint16_t* copy = nullptr;
    std::int32_t copyBytes = 0;
};

// Fills `record` for an image of width x height RGB pixels (rows of 3 x width samples) and
// allocates the copy buffer, whose content is undefined until the caller fills it. Returns
// the record, or null when the copy could not be allocated (its pointer is then null and
// ApplyAPFilter does nothing).
APFilterImage* InitAPFilterImage(std::int32_t width, std::int32_t height, APFilterImage* record,
                                 std::uint16_t* image);

// Filters record.image from record.copy. The two outer rows and columns stay unchanged; a
// record without a copy is left alone.
void ApplyAPFilter(const APFilterImage& record);
