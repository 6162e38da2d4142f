#include "camera/commands/ModePageDeviceID.h"

#include <array>
#include <cstdint>

#include "camera/commands/CameraPageText.h"

namespace {

bool Crosses4K(const std::uint8_t* start, std::size_t size) {
    const auto first = reinterpret_cast<std::uintptr_t>(start);
    const auto last = first + size - 1;
    return (first >> 12) != (last >> 12);
}

} // namespace

std::string PageText(const CModePage& page, std::size_t offset, std::size_t width) {
    std::string text;
    const std::uint8_t* data = page.GetData();
    for (std::size_t i = 0; i < width && page.Holds(offset + i, 1); ++i) {
        const std::uint8_t c = data[CModePage::kHeaderSize + offset + i];
        if (c == 0)
            break;
        text.push_back(static_cast<char>(c));
    }
    return text;
}

void PlaceBufferWithin4K(CModePage& page, std::unique_ptr<std::uint8_t[]>& adopted) {
    adopted.reset();
    const std::size_t size = page.GetCapacity();
    if (page.GetData() == nullptr || size == 0 || !Crosses4K(page.GetData(), size))
        return;
    // Earlier tries stay allocated until the search ends, so that a retry cannot get the
    // same unsuitable block back; all of them are freed when this returns.
    std::array<std::unique_ptr<std::uint8_t[]>, 3> tries;
    for (auto& attempt : tries) {
        attempt = std::make_unique<std::uint8_t[]>(size);
        if (!Crosses4K(attempt.get(), size)) {
            adopted = std::move(attempt);
            return;
        }
    }
}

CModePageDeviceID::CModePageDeviceID() : CModePage(kPageDeviceID, 39) {
    std::unique_ptr<std::uint8_t[]> buffer;
    PlaceBufferWithin4K(*this, buffer);
    if (buffer)
        AdoptBuffer(std::move(buffer));
}

std::uint16_t CModePageDeviceID::GetFPGAVersion(int index, bool running) const {
    if (index < 0 || index > 2)
        return 0;
    return Get16((running ? 33 : 13) + 2 * index);
}

void CModePageDeviceID::SetFPGAVersion(int index, std::uint16_t version) {
    if (index >= 0 && index <= 2)
        Set16(13 + 2 * index, version);
}

CModePageDeviceID2::CModePageDeviceID2() : CModePage(kPageDeviceID, 37) {
    std::unique_ptr<std::uint8_t[]> buffer;
    PlaceBufferWithin4K(*this, buffer);
    if (buffer)
        AdoptBuffer(std::move(buffer));
}

std::string CModePageDeviceID2::GetIdentificationText() const {
    return PageText(*this, 12, 9);
}

CModePageLeicaID::CModePageLeicaID() : CModePage(kPageDeviceID, 31) {
    std::unique_ptr<std::uint8_t[]> buffer;
    PlaceBufferWithin4K(*this, buffer);
    if (buffer)
        AdoptBuffer(std::move(buffer));
}

std::string CModePageLeicaID::GetIdentificationText() const {
    return PageText(*this, 12, 8);
}
