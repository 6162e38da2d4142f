#include "camera/commands/ModePageDeviceID.h"

#include <cstdint>

#include "camera/commands/CameraPageText.h"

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
    const auto crossesAt = [size](const std::uint8_t* start) {
        return Crosses4KBoundary(reinterpret_cast<std::uintptr_t>(start), size);
    };
    if (page.GetData() == nullptr || size == 0 || !crossesAt(page.GetData()))
        return;
    const auto crosses = [&crossesAt](const std::unique_ptr<std::uint8_t[]>& buffer) {
        return crossesAt(buffer.get());
    };
    adopted = FindBufferWithin4K<std::unique_ptr<std::uint8_t[]>>(
        [size] { return std::make_unique<std::uint8_t[]>(size); }, crosses);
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
