#include "testing/SimulatedCameraBack.h"

#include <algorithm>
#include <ctime>

#include "testing/ManualClock.h"

namespace {

// The host's local time as seconds of a calendar without time zones.
std::int64_t HostLocalSeconds() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return static_cast<std::int64_t>(timegm(&local));
}

void PutLE32(std::vector<std::uint8_t>& out, std::uint32_t value) {
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

} // namespace

CSimulatedCameraBack::CSimulatedCameraBack(CManualClock* clock)
    : CSimulatedDevice(6, "QUORAX", "Calvex", "135"), fClock(clock) {
    SetInquiry("QUORAX  ", "Calvex          ", "135");
}

void CSimulatedCameraBack::SetInquiry(const std::string& vendor, const std::string& product,
                                      const std::string& revision) {
    fInquiry.assign(96, 0);
    fInquiry[0] = 6;
    std::copy_n(vendor.begin(), std::min<std::size_t>(vendor.size(), 8), fInquiry.begin() + 8);
    std::copy_n(product.begin(), std::min<std::size_t>(product.size(), 16), fInquiry.begin() + 16);
    std::copy_n(revision.begin(), std::min<std::size_t>(revision.size(), 64), fInquiry.begin() + 32);
}

void CSimulatedCameraBack::SetPage(std::uint8_t code, std::vector<std::uint8_t> page, std::uint32_t delivered) {
    fPages[code] = {std::move(page), delivered};
}

std::vector<SSimCommand> CSimulatedCameraBack::CommandsWithOpcode(std::uint8_t opcode) const {
    std::vector<SSimCommand> found;
    for (const SSimCommand& command : Received())
        if (!command.cdb.empty() && command.cdb[0] == opcode)
            found.push_back(command);
    return found;
}

SSimReply CSimulatedCameraBack::Execute(const SSimCommand& command) {
    // The data are the back's as of now; the transport hands them over once the time has
    // passed on the clock.
    if (command.async)
        fAsyncDue = fClock != nullptr ? fClock->Now() + fAsyncTime : 0;
    return Answer(command);
}

bool CSimulatedCameraBack::IsAsyncAnswerReady() {
    return fAsyncTime == 0 || fClock == nullptr || static_cast<std::int32_t>(fClock->Now() - fAsyncDue) >= 0;
}

SSimReply CSimulatedCameraBack::Answer(const SSimCommand& command) {
    if (command.cdb.size() > 2 && command.cdb[0] == 0x2A && (command.cdb[2] == 72 || command.cdb[2] == 73)) {
        // The memory tests write hundreds of MiB: the record keeps their commands only.
        SSimCommand trimmed = command;
        trimmed.dataOutBytes.clear();
        Record(trimmed);
    } else {
        Record(command);
    }
    if (fHook)
        fHook(command);
    SSimReply reply;
    if (fVanished || command.cdb.empty()) {
        reply.status = -1;
        return reply;
    }
    const std::uint8_t opcode = command.cdb[0];
    if (fClock != nullptr)
        if (const auto it = fDurations.find(opcode); it != fDurations.end())
            fClock->Advance(it->second);
    if (fTimeOuts[opcode]) {
        fTimeOuts[opcode] = false;
        if (fClock != nullptr)
            fClock->Advance(20000);
        reply.status = -1;
        return reply;
    }
    if (const auto it = fFailures.find(opcode); it != fFailures.end()) {
        reply.status = it->second;
        if (reply.status == 2)
            reply.sense = SenseData(4, 0x44);
        fFailures.erase(it);
        return reply;
    }
    switch (opcode) {
    case 0x12:
        reply.dataIn.assign(fInquiry.begin(),
                            fInquiry.begin() + std::min<std::size_t>({fInquiryDelivered, command.dataLength,
                                                                      fInquiry.size()}));
        return reply;
    case 0x5A:
        return ModeSense(command);
    case 0x55:
        return ModeSelect(command);
    case 0x28:
        if (fFamily == 3 || fFamily == 4) {
            const std::uint8_t id = command.cdb[2];
            if (fLiveOn && (id == 2 || id == 3 || id == 4))
                return LiveRead(command);
            if (id == 2 || id == 3 || id == 4)
                return StreamRead(command);
            if (CardRead(command, reply))
                return reply;
        } else if (fFamily == 5 && command.cdb[2] == 9 && !fIndexedCardRestarted) {
            return StreamRead(command);
        } else if (fFamily == 5 && IndexedCardRead(command, reply)) {
            return reply;
        } else if ((fFamily == 7 || fFamily == 8) && command.cdb[2] == 6) {
            return QueuedShotRead(command);
        } else if ((fFamily == 7 || fFamily == 8) && IndexedCardRead(command, reply)) {
            return reply;
        }
        if (PatternRead(command, reply) || FlashRead(command, reply))
            return reply;
        if (fBlackBox && command.cdb[2] == 5) {
            reply.dataIn.assign(fBlackBoxReply.begin(), fBlackBoxReply.end());
            if (reply.dataIn.size() > command.dataLength)
                reply.dataIn.resize(command.dataLength);
            fBlackBoxReply.clear();
            return reply;
        }
        return BufferRead(command);
    case 0x2A:
        if (fBlackBox && command.cdb[2] == 5) {
            const auto& bytes = command.dataOutBytes;
            const auto end = std::find(bytes.begin(), bytes.end(), std::uint8_t{0});
            fBlackBoxTexts.emplace_back(bytes.begin(), end);
            fBlackBoxReply = fBlackBox(fBlackBoxTexts.back());
            return reply;
        }
        if (PatternWrite(command) || FlashWrite(command, reply))
            return reply;
        return BufferWrite(command);
    case 0xDF:
        return BusyQuery();
    case 0xE1:
        ++fExposureStarts;
        if (fExposureBusyTime != 0 && fClock != nullptr)
            fBusyUntil = fClock->Now() + fExposureBusyTime;
        fStreamPosition = 0;
        fIndexedCardRestarted = false;
        if (command.dataLength >= 4)
            PutLE32(reply.dataIn, fShotId);
        fShotId += fShotIdStep;
        return reply;
    case 0xF0:
        PutLE32(reply.dataIn, fBackWord);
        return reply;
    case 0xEE:
        return RelayByteReply(command);
    case 0x1D:
        SelfTest(command.cdb[2]);
        return reply;
    case 0xE7:
        if (fFamily == 3 && fLiveSensor.sample)
            fLiveOn = command.cdb.size() > 2 && command.cdb[2] == 1;
        reply.dataIn.assign(command.dataLength, 0);
        return reply;
    case 0xD8:
        reply.dataIn.assign(command.dataLength, 0);
        return reply;
    case 0x08:
        // The numbered commands of the older backs: reads answer zeros, but those a back of
        // the older families answers.
        if (fFamily == 1 || fFamily == 2)
            return LegacyRead(command);
        reply.dataIn.assign(command.dataLength, 0);
        return reply;
    case 0x0A:
        if (fFamily == 1 || fFamily == 2)
            return LegacyWrite(command);
        return reply;
    case 0xD0:
        OnReboot();
        return reply;
    case 0xE2:
        ForgetDeletedFiles(command);
        return reply;
    case 0x00:
    case 0xD1:
    case 0xE5:
    case 0xE6:
        return reply;
    default:
        reply.status = 2;
        reply.sense = SenseData(5, 0x20);
        return reply;
    }
}

SSimReply CSimulatedCameraBack::ModeSense(const SSimCommand& command) {
    SSimReply reply;
    const auto it = fPages.find(command.cdb[2]);
    if (it == fPages.end()) {
        reply.status = 2;
        reply.sense = SenseData(5, 0x24);
        return reply;
    }
    SPage& page = it->second;
    if (command.cdb[2] == 0x21 && !fStatusSpells.empty() && page.image.size() >= 8) {
        const std::uint32_t now = fClock != nullptr ? fClock->Now() : 0;
        const SStatusSpell* current = &fStatusSpells.front();
        for (const SStatusSpell& spell : fStatusSpells)
            if (spell.from <= now)
                current = &spell;
        page.image[4] = current->bankState;
        page.image[5] = current->backState;
        page.image[6] = static_cast<std::uint8_t>(current->statusBits);
        page.image[7] = static_cast<std::uint8_t>(current->statusBits >> 8);
    }
    if (command.cdb[2] == 0x21 && page.image.size() >= 8)
        FlashStatusBits(page.image);
    if (command.cdb[2] == 0x21 && page.image.size() >= 8 && fPages.count(0x2D) != 0) {
        if (RelayBusyNow())
            page.image[7] |= 1;
        else
            page.image[7] &= 0xFE;
    }
    if (command.cdb[2] == 0x2D)
        PatchRelayPage(page.image);
    if (command.cdb[2] == 0x21 && fClockRuns) {
        if (page.image.size() < 24) {
            page.image.resize(24, 0);
            page.image[1] = static_cast<std::uint8_t>(page.image.size() - 2);
        }
        const std::time_t at = static_cast<std::time_t>(HostLocalSeconds() + fClockOffset);
        std::tm clock{};
        gmtime_r(&at, &clock);
        const int year = clock.tm_year + 1900;
        page.image[8] = static_cast<std::uint8_t>(year);
        page.image[9] = static_cast<std::uint8_t>(year >> 8);
        page.image[10] = static_cast<std::uint8_t>(clock.tm_mon + 1);
        page.image[11] = static_cast<std::uint8_t>(clock.tm_mday);
        page.image[12] = static_cast<std::uint8_t>(clock.tm_hour);
        page.image[13] = static_cast<std::uint8_t>(clock.tm_min);
        page.image[14] = static_cast<std::uint8_t>(clock.tm_sec);
    }
    std::vector<std::uint8_t> wire(8, 0);
    wire[0] = static_cast<std::uint8_t>(page.image.size());
    wire[1] = static_cast<std::uint8_t>(page.image.size() >> 8);
    wire.insert(wire.end(), page.image.begin(), page.image.end());
    // A live frame waits whenever live video runs (status bit 0x20).
    if (command.cdb[2] == 0x21 && fLiveOn && wire.size() > 14)
        wire[14] |= 0x20;
    std::size_t count = std::min<std::size_t>(wire.size(), SimCdbLength(command.cdb));
    if (page.delivered != 0)
        count = std::min<std::size_t>(count, page.delivered);
    wire.resize(count);
    reply.dataIn = std::move(wire);
    return reply;
}

SSimReply CSimulatedCameraBack::ModeSelect(const SSimCommand& command) {
    SSimReply reply;
    if (command.dataOutBytes.size() < 9) {
        reply.status = 2;
        reply.sense = SenseData(5, 0x26);
        return reply;
    }
    const std::uint8_t code = command.dataOutBytes[8];
    fPages[code].image.assign(command.dataOutBytes.begin() + 8, command.dataOutBytes.end());
    const std::vector<std::uint8_t>& written = fPages[code].image;
    {
        const std::lock_guard<std::mutex> lock(fWrittenLock);
        fWritten[code] = written;
    }
    if (code == 0x21 && fClockRuns && written.size() >= 15) {
        std::tm clock{};
        clock.tm_year = (written[8] | (written[9] << 8)) - 1900;
        clock.tm_mon = written[10] - 1;
        clock.tm_mday = written[11];
        clock.tm_hour = written[12];
        clock.tm_min = written[13];
        clock.tm_sec = written[14];
        fClockOffset = static_cast<std::int64_t>(timegm(&clock)) - HostLocalSeconds();
    }
    if (code == 0x2D)
        OnRelayWrite();
    if (code == 0x26 && fFamily == 3 && fLiveSensor.sample)
        AnswerLiveWindow();
    // A type-3 back set to a body shows that body in its display setup, as it reports it.
    std::vector<std::uint8_t>& display = fPages[0x2C].image;
    if (code == 0x25 && fFamily == 3 && fPages[code].image.size() > 6 && display.size() > 4)
        display[4] = fPages[code].image[6];
    return reply;
}

std::vector<std::uint8_t> CSimulatedCameraBack::WrittenPage(std::uint8_t code) const {
    const std::lock_guard<std::mutex> lock(fWrittenLock);
    const auto found = fWritten.find(code);
    return found != fWritten.end() ? found->second : std::vector<std::uint8_t>();
}

SSimReply CSimulatedCameraBack::BufferRead(const SSimCommand& command) {
    SSimReply reply;
    const std::vector<std::uint8_t>& buffer = fBuffers[command.cdb[2]];
    const std::uint32_t offset = SimCdbOffset(command.cdb);
    const std::uint32_t length = SimCdbLength(command.cdb);
    if (offset < buffer.size())
        reply.dataIn.assign(buffer.begin() + offset,
                            buffer.begin() + std::min<std::size_t>(buffer.size(), std::size_t{offset} + length));
    return reply;
}

SSimReply CSimulatedCameraBack::BufferWrite(const SSimCommand& command) {
    std::vector<std::uint8_t>& buffer = fBuffers[command.cdb[2]];
    const std::uint32_t offset = SimCdbOffset(command.cdb);
    if (buffer.size() < offset + command.dataOutBytes.size())
        buffer.resize(offset + command.dataOutBytes.size());
    std::copy(command.dataOutBytes.begin(), command.dataOutBytes.end(), buffer.begin() + offset);
    return {};
}

bool CSimulatedCameraBack::CardRead(const SSimCommand& command, SSimReply& reply) {
    const std::uint8_t id = command.cdb[2];
    const std::uint32_t offset = SimCdbOffset(command.cdb);
    const std::size_t length = SimCdbLength(command.cdb);
    auto deliver = [&reply, length](const std::vector<std::uint8_t>& bytes, std::size_t start) {
        start = std::min(start, bytes.size());
        const std::size_t end = std::min(bytes.size(), start + length);
        reply.dataIn.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(end));
        return end;
    };
    if ((id == 8 || id == 9) && !fCardFiles.empty()) {
        const std::pair<std::uint32_t, std::uint32_t> selected{PageField(0x2B, 4, 4), PageField(0x2B, 8, 4)};
        const auto file = fCardFiles.find(selected);
        if (file == fCardFiles.end()) {
            // The transfer breaks off: the command layer sees a failed transport call.
            reply.status = -1;
            return true;
        }
        if (id == 8)
            fCardFilePosition = offset;
        fCardFilePosition = deliver(file->second, fCardFilePosition);
        return true;
    }
    if (id == 62 && !fSmallRecords.empty()) {
        // Slot after slot from slot `offset`, each as long as the FAT page's small records
        // (a slot without a record reads as zeros); without that size the first slot only.
        const std::size_t slotBytes = std::size_t{PageField(0x2A, 76, 4)} * 512;
        reply.dataIn.assign(length, 0);
        for (std::size_t at = 0, slot = offset; at < length; at += slotBytes, ++slot) {
            const auto record = fSmallRecords.find(static_cast<std::uint32_t>(slot));
            if (record != fSmallRecords.end())
                std::copy_n(record->second.begin(), std::min({record->second.size(), length - at,
                                                               slotBytes != 0 ? slotBytes : length}),
                            reply.dataIn.begin() + static_cast<std::ptrdiff_t>(at));
            if (slotBytes == 0)
                break;
        }
        return true;
    }
    // Buffer 73 (the disk) is the pattern memory's: it answers zeros where nothing was written.
    return false;
}

bool CSimulatedCameraBack::IndexedCardRead(const SSimCommand& command, SSimReply& reply) {
    const std::uint8_t id = command.cdb[2];
    if ((id != 7 && id != 8 && id != 9 && id != 13) || fIndexedCardFiles.empty())
        return false;
    if (id == 7) {
        // A header read: the start of the file the offset names; the file being read on
        // stays where it is.
        const auto file = fIndexedCardFiles.find(SimCdbOffset(command.cdb));
        if (file == fIndexedCardFiles.end()) {
            reply.status = -1;
            return true;
        }
        const std::size_t length = SimCdbLength(command.cdb);
        reply.dataIn.assign(file->second.begin(),
                            file->second.begin() + static_cast<std::ptrdiff_t>(std::min(length, file->second.size())));
        reply.dataIn.resize(length, 0);
        return true;
    }
    if (id == 8) {
        fIndexedCardFile = SimCdbOffset(command.cdb);
        fIndexedCardPosition = 0;
        fIndexedCardRestarted = true;
    }
    const auto file = fIndexedCardFiles.find(fIndexedCardFile);
    if (file == fIndexedCardFiles.end()) {
        reply.status = -1;
        return true;
    }
    const std::vector<std::uint8_t>& bytes = file->second;
    const std::size_t start = std::min(fIndexedCardPosition, bytes.size());
    const std::size_t end = std::min(bytes.size(), start + SimCdbLength(command.cdb));
    reply.dataIn.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                        bytes.begin() + static_cast<std::ptrdiff_t>(end));
    // The back delivers whole pieces: what the file does not hold reads as zeros.
    reply.dataIn.resize(SimCdbLength(command.cdb), 0);
    fIndexedCardPosition = start + SimCdbLength(command.cdb);
    return true;
}

void CSimulatedCameraBack::PutCardFile(std::uint32_t index, const std::string& path, std::vector<std::uint8_t> bytes) {
    const std::size_t entrySize = (fFamily == 7 || fFamily == 8) && fFacts.firmware >= 134 ? 49 : 48;
    std::vector<std::uint8_t>& fat = fBuffers[80];
    const std::size_t end = (std::size_t{index} + 1) * entrySize;
    if (fat.size() < end)
        fat.resize((end + 511) / 512 * 512, 0);
    std::uint8_t* entry = fat.data() + std::size_t{index} * entrySize;
    std::fill(entry, entry + entrySize, std::uint8_t{0});
    const auto store = [](std::uint8_t* at, std::uint32_t value) {
        for (int i = 0; i < 4; ++i)
            at[i] = static_cast<std::uint8_t>(value >> (8 * i));
    };
    store(entry, 0x20);
    store(entry + 8, static_cast<std::uint32_t>(bytes.size()));
    std::copy_n(path.begin(), std::min<std::size_t>(path.size(), 28), entry + 20);
    fIndexedCardFiles[index] = std::move(bytes);
    if (PageField(0x2B, 4, 2) < index + 1)
        SetPageField(0x2B, 4, index + 1, 2);
}

SSimReply CSimulatedCameraBack::BusyQuery() {
    bool busy = fBusyForever;
    if (fBusyReplies > 0) {
        --fBusyReplies;
        busy = true;
    }
    if (fClock != nullptr && fClock->Now() < fBusyUntil)
        busy = true;
    SSimReply reply;
    reply.dataIn = {static_cast<std::uint8_t>(busy ? 8 : 0), 0};
    return reply;
}

SSimReply CSimulatedCameraBack::StreamRead(const SSimCommand& command) {
    SSimReply reply;
    const std::uint8_t id = command.cdb[2];
    if ((fFamily == 3 || fFamily == 4) && id == 2)
        fStreamPosition = 0;
    const std::size_t length = SimCdbLength(command.cdb);
    const std::vector<std::uint8_t>& picture = Picture();
    const std::size_t start = std::min(fStreamPosition, picture.size());
    const std::size_t end = std::min(picture.size(), start + length);
    reply.dataIn.assign(picture.begin() + static_cast<std::ptrdiff_t>(start),
                        picture.begin() + static_cast<std::ptrdiff_t>(end));
    fStreamPosition = end;
    // A type-3 back frees the holding slot of the selected picture once it is read through
    // to its end.
    if (fFamily == 3 && id == 4) {
        std::vector<std::uint8_t>& memory = fPages[0x22].image;
        const std::uint32_t selected = PageField(0x2B, 8, 4);
        const std::size_t slots = memory.size() > 16 ? memory[16] : 0;
        for (std::size_t i = 0; i < slots && 26 + 9 * i <= memory.size(); ++i)
            if (memory[17 + 9 * i] == 2 && PageField(0x22, 22 + 9 * i, 4) == selected)
                memory[17 + 9 * i] = 0;
    }
    return reply;
}

SSimReply CSimulatedCameraBack::QueuedShotRead(const SSimCommand& command) {
    SSimReply reply;
    const std::uint32_t offset = SimCdbOffset(command.cdb);
    const std::uint8_t slot = static_cast<std::uint8_t>(offset & 0x7F);
    const std::size_t start = fFacts.firmware >= 200 ? std::size_t{(offset >> 8) & 0xFFFF} * 512 : 0;
    const std::vector<std::uint8_t>& bytes = fSlotPictures[slot];
    const std::size_t length = SimCdbLength(command.cdb);
    if (start < bytes.size())
        reply.dataIn.assign(bytes.begin() + static_cast<std::ptrdiff_t>(start),
                            bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), start + length)));
    return reply;
}

void CSimulatedCameraBack::ForgetDeletedFiles(const SSimCommand& command) {
    // The deleted files' entries of the card's FAT (buffer 61, 16-byte entries ending in the
    // back id and the file id) read as free from now on.
    std::vector<std::uint8_t>& fat = Buffer(61);
    const std::vector<std::uint8_t>& data = command.dataOutBytes;
    for (std::size_t at = 0; at + 8 <= data.size(); at += 8)
        for (std::size_t entry = 0; entry + 16 <= fat.size(); entry += 16)
            if (std::equal(data.begin() + static_cast<std::ptrdiff_t>(at),
                           data.begin() + static_cast<std::ptrdiff_t>(at + 8),
                           fat.begin() + static_cast<std::ptrdiff_t>(entry + 8)))
                std::fill_n(fat.begin() + static_cast<std::ptrdiff_t>(entry), 16, std::uint8_t{0});
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> CSimulatedCameraBack::DeletedFiles() const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> deleted;
    for (const SSimCommand& command : CommandsWithOpcode(0xE2)) {
        const std::vector<std::uint8_t>& data = command.dataOutBytes;
        if (data.empty()) {
            deleted.emplace_back(0, (command.cdb[4] << 8) | command.cdb[5]);
            continue;
        }
        auto le32 = [&data](std::size_t at) {
            return static_cast<std::uint32_t>(data[at]) | (data[at + 1] << 8) | (data[at + 2] << 16) |
                   (static_cast<std::uint32_t>(data[at + 3]) << 24);
        };
        for (std::size_t at = 0; at + 8 <= data.size(); at += 8)
            deleted.emplace_back(le32(at), le32(at + 4));
    }
    return deleted;
}
