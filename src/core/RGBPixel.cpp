#include "core/RGBPixel.h"

#include "core/KeyCoder.h"
#include "tables/PreferenceKeys.h"

int CRGBPixel::Encode(CKeyCoder* coder) {
    coder->WriteLong(kRGBPixelRKey, m_red);
    coder->WriteLong(kRGBPixelGKey, m_green);
    coder->WriteLong(kRGBPixelBKey, m_blue);
    return 0;
}

int CRGBPixel::Decode(CKeyCoder* coder) {
    m_red = static_cast<std::uint16_t>(coder->ReadLong(kRGBPixelRKey));
    m_green = static_cast<std::uint16_t>(coder->ReadLong(kRGBPixelGKey));
    m_blue = static_cast<std::uint16_t>(coder->ReadLong(kRGBPixelBKey));
    return 0;
}
