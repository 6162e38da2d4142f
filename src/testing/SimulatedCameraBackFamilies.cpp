// The page images of the simulated back's families: identity, EEPROM, status, capture,
// memory, disk, display and live video pages of back types 3, 4, 5, 7 and 8, and the answers
// of the older backs (types 1 and 2) to their numbered commands.
#include <algorithm>
#include <cstring>

#include "testing/ManualClock.h"
#include "testing/SimulatedCameraBack.h"

namespace {

// A page image of `size` bytes from its code byte on (byte 1 the length after it).
std::vector<std::uint8_t> Image(std::uint8_t code, std::size_t size) {
    std::vector<std::uint8_t> image(size, 0);
    image[0] = code;
    image[1] = static_cast<std::uint8_t>(size - 2);
    return image;
}

void Put(std::vector<std::uint8_t>& image, std::size_t offset, std::uint32_t value, int width) {
    if (image.size() < offset + static_cast<std::size_t>(width))
        image.resize(offset + static_cast<std::size_t>(width), 0);
    for (int i = 0; i < width; ++i)
        image[offset + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(value >> (8 * i));
}

void PutText(std::vector<std::uint8_t>& image, std::size_t offset, const char* text) {
    std::memcpy(image.data() + offset, text, std::strlen(text));
}

void Blank(std::vector<std::uint8_t>& image) {
    std::fill(image.begin() + 3, image.end(), 0xFF);
}

} // namespace

void CSimulatedCameraBack::SetPageField(std::uint8_t code, std::size_t offset, std::uint32_t value, int width) {
    Put(fPages[code].image, offset, value, width);
}

std::uint32_t CSimulatedCameraBack::PageField(std::uint8_t code, std::size_t offset, int width) {
    const std::vector<std::uint8_t>& image = fPages[code].image;
    std::uint32_t value = 0;
    for (int i = 0; i < width && offset + static_cast<std::size_t>(i) < image.size(); ++i)
        value |= static_cast<std::uint32_t>(image[offset + static_cast<std::size_t>(i)]) << (8 * i);
    return value;
}

void CSimulatedCameraBack::SetMemory3(std::uint32_t headerSize, std::uint32_t previewSize,
                                      std::uint32_t pictureSize, const std::vector<SSlot3>& slots) {
    std::vector<std::uint8_t> image = Image(0x22, 17 + 9 * slots.size());
    Put(image, 4, headerSize, 4);
    Put(image, 8, previewSize, 4);
    Put(image, 12, pictureSize, 4);
    Put(image, 16, static_cast<std::uint32_t>(slots.size()), 1);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Put(image, 17 + 9 * i, slots[i].state, 1);
        Put(image, 18 + 9 * i, slots[i].backId, 4);
        Put(image, 22 + 9 * i, slots[i].fileId, 4);
    }
    SetPage(0x22, std::move(image));
}

void CSimulatedCameraBack::SetMemory7(const std::vector<SSlot7>& slots) {
    std::vector<std::uint8_t> image = Image(0x22, 6 + 20 * slots.size());
    Put(image, 4, static_cast<std::uint32_t>(slots.size()), 2);
    for (std::size_t i = 0; i < slots.size(); ++i) {
        Put(image, 6 + 20 * i, slots[i].state, 4);
        Put(image, 10 + 20 * i, slots[i].totalSize, 4);
        Put(image, 14 + 20 * i, slots[i].deliveredSize, 4);
        Put(image, 18 + 20 * i, slots[i].sequence, 4);
        Put(image, 22 + 20 * i, slots[i].flags, 4);
    }
    SetPage(0x22, std::move(image));
}

void CSimulatedCameraBack::SetPicture(std::vector<std::uint8_t> picture) {
    fSharedPicture.reset();
    fStreamPosition = 0;
    // A type 7 or 8 back reads its picture from buffer 9 only (no stream or numbered read
    // of those types asks for it): a calibration shot is tens of MB, not copied twice.
    if (fFamily == 7 || fFamily == 8) {
        fBuffers[9] = std::move(picture);
        fPicture.clear();
        return;
    }
    fPicture = std::move(picture);
}

void CSimulatedCameraBack::SetSharedPicture(std::shared_ptr<const std::vector<std::uint8_t>> picture) {
    fPicture.clear();
    fPicture.shrink_to_fit();
    fSharedPicture = std::move(picture);
    fStreamPosition = 0;
    if (fFamily == 7 || fFamily == 8)
        fBuffers[9] = Picture();
}

void CSimulatedCameraBack::LoadFamily(int backType, EEEPROMImage eeprom, std::uint16_t firmware) {
    fFamily = backType;
    fPages.clear();
    fStatusSpells.clear();
    fFacts = {};
    switch (backType) {
    case 1:
    case 2:
        fFacts = {static_cast<std::uint16_t>(firmware != 0 ? firmware : 6200), 7654321, 2, 2048, 2048, 0x8000};
        SetInquiry("QUORAX  ", "K-Back          ", std::to_string(fFacts.firmware));
        fStreamPosition = 0;
        break;
    case 3:
    case 4: {
        fFacts = {static_cast<std::uint16_t>(firmware != 0 ? firmware : backType == 3 ? 150 : 99), 1234567, 4, 4138,
                  4130, 2048};
        SetInquiry("QUORAX  ", "Calvex          ", std::to_string(fFacts.firmware));
        std::vector<std::uint8_t> id = Image(0x20, 39);
        Put(id, 4, 0x0103, 2);
        Put(id, 6, fFacts.firmware, 2);
        Put(id, 8, fFacts.serial, 4);
        Put(id, 12, 2, 1);
        for (int i = 0; i < 3; ++i) {
            Put(id, 13 + 2 * static_cast<std::size_t>(i), 30u + static_cast<std::uint32_t>(i), 2);
            Put(id, 33 + 2 * static_cast<std::size_t>(i), 30u + static_cast<std::uint32_t>(i), 2);
        }
        Put(id, 19, 256u << 20, 4);
        Put(id, 23, fFacts.blockSize, 4);
        Put(id, 31, 64, 1);
        Put(id, 32, 64, 1);
        SetPage(0x20, std::move(id));
        std::vector<std::uint8_t> status = Image(0x21, 8);
        status[4] = 1;
        status[5] = 2;
        SetPage(0x21, std::move(status));
        std::vector<std::uint8_t> page = Image(0x24, 166);
        if (eeprom == EEEPROMImage::kBlank || eeprom == EEEPROMImage::kImplausible) {
            Blank(page);
        } else {
            Put(page, 88, fFacts.serial, 4);
            Put(page, 94, 2, 1);
            PutText(page, 95, "K40A");
            Put(page, 99, 2004, 2);
            Put(page, 101, 6, 1);
            Put(page, 102, 15, 1);
            Put(page, 103, 5, 1);
            Put(page, 104, 4711, 4);
            Put(page, 108, fFacts.ccdType, 1);
            Put(page, 109, fFacts.width, 2);
            Put(page, 111, fFacts.height, 2);
            Put(page, 113, 0, 2);
            Put(page, 115, 1, 2);
            Put(page, 117, 2, 1);
            Put(page, 118, 1, 1);
            for (std::size_t i = 0; i < 3; ++i)
                Put(page, 119 + 2 * i, 10000, 2);
        }
        SetPage(0x24, std::move(page));
        SetPage(0x23, Image(0x23, 42));
        std::vector<std::uint8_t> disk = Image(0x27, 80);
        Put(disk, 73, 100000, 4);
        SetPage(0x27, std::move(disk));
        // The FAT figures: 100 entries of 16 bytes, small records of 8 and large of 64
        // sectors between sectors 1000 and 90000, no files yet.
        std::vector<std::uint8_t> fat = Image(0x2A, 96);
        Put(fat, 68, 100, 4);
        Put(fat, 76, 8, 4);
        Put(fat, 80, 64, 4);
        Put(fat, 84, 1000, 4);
        Put(fat, 88, 90000, 4);
        Put(fat, 92, 1, 4);
        SetPage(0x2A, std::move(fat));
        SetPage(0x2B, Image(0x2B, 12));
        SetPage(0x25, Image(0x25, 34));
        SetPage(0x2C, Image(0x2C, 49));
        // The back's own display: 128 x 96 pixels of three 8-bit samples.
        std::vector<std::uint8_t> lcd = Image(0x28, 8);
        Put(lcd, 4, 3, 1);
        Put(lcd, 5, 8, 1);
        Put(lcd, 6, 128, 1);
        Put(lcd, 7, 96, 1);
        SetPage(0x28, std::move(lcd));
        SetMemory3(4096, 8192, 34187264, {{}, {}, {}, {}});
        break;
    }
    case 5: {
        fFacts = {static_cast<std::uint16_t>(firmware != 0 ? firmware : 120), 5005, 7, 4012, 2684, 512};
        SetInquiry("LEICA   ", "DIGITAL-MODUL-R ", std::to_string(fFacts.firmware));
        std::vector<std::uint8_t> id = Image(0x20, 31);
        Put(id, 4, 0x0501, 2);
        Put(id, 6, fFacts.firmware, 2);
        Put(id, 8, fFacts.serial, 4);
        PutText(id, 12, "DMR05005");
        Put(id, 20, 7, 1);
        for (std::size_t i = 0; i < 4; ++i)
            Put(id, 21 + 2 * i, 10 + static_cast<std::uint32_t>(i), 2);
        SetPage(0x20, std::move(id));
        std::vector<std::uint8_t> status = Image(0x21, 39);
        status[4] = 1;
        SetPage(0x21, std::move(status));
        std::vector<std::uint8_t> page = Image(0x24, 64);
        if (eeprom == EEEPROMImage::kBlank) {
            Blank(page);
        } else {
            PutText(page, 7, "DMRA");
            Put(page, 11, 2003, 2);
            Put(page, 13, 3, 1);
            Put(page, 14, 9, 1);
            Put(page, 15, 3, 1);
            Put(page, 16, 321, 4);
            Put(page, 20, 7, 1);
            Put(page, 23, fFacts.height, 2);
        }
        SetPage(0x24, std::move(page));
        std::vector<std::uint8_t> body = Image(0x25, 18);
        body[17] = 132;
        SetPage(0x25, std::move(body));
        std::vector<std::uint8_t> capture = Image(0x23, 53);
        Put(capture, 6, 3876, 2);
        Put(capture, 8, 2584, 2);
        Put(capture, 10, 1000, 4);
        Put(capture, 46, 100, 2);
        SetPage(0x23, std::move(capture));
        std::vector<std::uint8_t> disk = Image(0x2B, 32);
        Put(disk, 4, 3, 2);
        Put(disk, 16, 512 * 1000, 4);
        Put(disk, 24, 4096, 4);
        SetPage(0x2B, std::move(disk));
        break;
    }
    case 7:
    case 8: {
        fFacts = {static_cast<std::uint16_t>(firmware != 0 ? firmware : backType == 7 ? 200 : 99), 7007, 6, 4192,
                  5520, 2048};
        SetInquiry("TORVENMA", "Calvex K71      ", fFacts.firmware < 100 ? "099" : std::to_string(fFacts.firmware));
        std::vector<std::uint8_t> id = Image(0x20, 37);
        Put(id, 4, 0x0701, 2);
        Put(id, 6, fFacts.firmware, 2);
        Put(id, 8, fFacts.serial, 4);
        PutText(id, 12, "K71A07007");
        Put(id, 20, 3, 1);
        for (std::size_t i = 0; i < 3; ++i)
            Put(id, 21 + 2 * i, 1 + static_cast<std::uint32_t>(i), 2);
        Put(id, 27, 4, 1);
        Put(id, 28, 5, 1);
        Put(id, 29, fFacts.blockSize, 4);
        Put(id, 33, 1000, 4);
        SetPage(0x20, std::move(id));
        SetPage(0x21, Image(0x21, 8));
        fPages[0x21].image[4] = 1;
        std::vector<std::uint8_t> page = Image(0x24, 150);
        if (eeprom == EEEPROMImage::kBlank) {
            Blank(page);
        } else {
            Put(page, 4, 0x1234, 2);
            Put(page, 6, 2, 1);
            PutText(page, 7, "K71A");
            Put(page, 11, eeprom == EEEPROMImage::kImplausible ? 2004 : 2008, 2);
            Put(page, 13, 5, 1);
            Put(page, 14, 20, 1);
            Put(page, 15, 17, 1);
            Put(page, 16, 4242, 4);
            Put(page, 20, fFacts.ccdType, 1);
            Put(page, 21, fFacts.width, 2);
            Put(page, 23, fFacts.height, 2);
            Put(page, 25, 10, 2);
            Put(page, 27, 180, 2);
            for (std::size_t i = 0; i < 16; ++i) {
                Put(page, 64 + 2 * i, static_cast<std::uint32_t>(10 * (i % 4)), 2);
                Put(page, 96 + 2 * i, static_cast<std::uint32_t>(10 * (i / 4)), 2);
                Put(page, 128 + i, static_cast<std::uint32_t>(i), 1);
            }
            Put(page, 144, 7, 2);
            Put(page, 146, 8, 2);
            Put(page, 148, 9, 2);
        }
        SetPage(0x24, std::move(page));
        std::vector<std::uint8_t> capture = Image(0x23, 78);
        Put(capture, 6, 4096, 2);
        Put(capture, 8, 5456, 2);
        Put(capture, 51, 0x0FFF, 4);
        SetPage(0x23, std::move(capture));
        SetPage(0x25, Image(0x25, fFacts.firmware >= 212 ? 140 : 80));
        std::vector<std::uint8_t> disk = Image(0x2B, 36);
        Put(disk, 4, 2, 2);
        Put(disk, 16, 512 * 4000, 4);
        Put(disk, 24, 4096, 4);
        Put(disk, 28, 5, 4);
        SetPage(0x2B, std::move(disk));
        std::vector<std::uint8_t> card = Image(0x27, 67);
        card[4] = 1;
        SetPage(0x27, std::move(card));
        SetPage(0x2A, Image(0x2A, 139));
        SetPage(0x2C, Image(0x2C, 164));
        std::vector<std::uint8_t> live = Image(0x26, 32);
        Put(live, 18, 4096, 4);
        Put(live, 28, 0x100000, 4);
        SetPage(0x26, std::move(live));
        SetMemory7({{}, {}, {}, {}});
        break;
    }
    default:
        break;
    }
}

std::vector<std::uint8_t> CSimulatedCameraBack::BodyTableRecord(const std::string& maker, const std::string& model,
                                                                std::uint32_t flags) {
    std::vector<std::uint8_t> record(88, 0);
    std::copy_n(maker.begin(), std::min<std::size_t>(maker.size(), 32), record.begin() + 2);
    std::copy_n(model.begin(), std::min<std::size_t>(model.size(), 32), record.begin() + 34);
    for (int i = 0; i < 4; ++i)
        record[84 + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(flags >> (8 * i));
    return record;
}

SSimReply CSimulatedCameraBack::LegacyRead(const SSimCommand& command) {
    SSimReply reply;
    const std::uint8_t classByte = command.cdb[1];
    const std::uint8_t subCode = command.cdb[5];
    if (classByte == 0x82 && subCode == 0) {
        reply.dataIn = fLegacyStatusReply;
    } else if (classByte == 0xE6 && subCode == 140) {
        reply.dataIn = {static_cast<std::uint8_t>(fCameraDelay >> 8), static_cast<std::uint8_t>(fCameraDelay)};
    } else if (classByte == 0xE6 && subCode == 148) {
        reply.dataIn = {static_cast<std::uint8_t>(fLegacyTemperatures[0] >> 8),
                        static_cast<std::uint8_t>(fLegacyTemperatures[0]),
                        static_cast<std::uint8_t>(fLegacyTemperatures[1] >> 8),
                        static_cast<std::uint8_t>(fLegacyTemperatures[1])};
    } else if (classByte == 0xE6 && subCode == 171) {
        reply.dataIn.assign(fLegacySettings.begin(), fLegacySettings.begin() + std::min<std::ptrdiff_t>(
                                                                                  4, static_cast<std::ptrdiff_t>(
                                                                                         fLegacySettings.size())));
    } else if (classByte == 0xE6 && subCode == 145) {
        fStreamPosition = 0;
    } else if (classByte == 0xE6 && (subCode == 90 || subCode == 146)) {
        const std::vector<std::uint8_t>& source = fLegacyReadSlot >= 0 ? fLegacySlots[fLegacyReadSlot] : Picture();
        reply.dataIn.assign(command.dataLength, 0);
        const std::size_t start = std::min(fStreamPosition, source.size());
        const std::size_t count = std::min<std::size_t>(command.dataLength, source.size() - start);
        std::copy_n(source.begin() + static_cast<std::ptrdiff_t>(start), count, reply.dataIn.begin());
        fStreamPosition += command.dataLength;
        return reply;
    } else {
        reply.dataIn.assign(command.dataLength, 0);
    }
    if (reply.dataIn.size() > command.dataLength)
        reply.dataIn.resize(command.dataLength);
    return reply;
}

SSimReply CSimulatedCameraBack::LegacyWrite(const SSimCommand& command) {
    const std::vector<std::uint8_t>& bytes = command.dataOutBytes;
    const std::uint8_t classByte = command.cdb[1];
    const std::uint8_t subCode = command.cdb[5];
    if (classByte == 0xE6 && subCode == 89 && bytes.size() >= 4)
        fStreamPosition = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<std::size_t>(bytes[3]) << 24;
    // The slot commands' four bytes: (length bits 24-27) x 16 plus the slot, then the length
    // bits 16-23, 8-15 and 0-7.
    const auto slotLength = [&bytes] {
        return static_cast<std::size_t>(bytes[0] >> 4) << 24 | static_cast<std::size_t>(bytes[1]) << 16 |
               static_cast<std::size_t>(bytes[2]) << 8 | bytes[3];
    };
    if (classByte == 0x82 && subCode == 26) {
        fLegacyUpload.clear();
        fLegacyReadSlot = -1;
    } else if (classByte == 0x82 && (subCode == 27 || subCode == 5)) {
        fLegacyUpload.insert(fLegacyUpload.end(), bytes.begin(), bytes.end());
    } else if (classByte == 0xE6 && subCode == 161 && bytes.size() >= 4) {
        std::vector<std::uint8_t>& slot = fLegacySlots[bytes[0] & 1];
        slot.assign(fLegacyUpload.begin(),
                    fLegacyUpload.begin() + static_cast<std::ptrdiff_t>(std::min(slotLength(), fLegacyUpload.size())));
        fLegacyUpload.clear();
    } else if (classByte == 0xE6 && subCode == 170) {
        fLegacySettings = bytes;
    } else if (classByte == 0xE6 && subCode == 162 && bytes.size() >= 4) {
        fLegacyReadSlot = bytes[0] & 1;
        fStreamPosition = 0;
    }
    return {};
}
