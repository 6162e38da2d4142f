// Finding, reading, releasing and deleting shots in the back's memory on every family, the
// type-7 shot queue, and the 14-bit sample packing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <random>

#include "camera/storage/SamplePacking.h"
#include "imagefiles/K40ImageCaptureData.h"
#include "imagefiles/K40RecordLayout.h"
#include "camera/commands/tests/BackRig.h"

namespace {

std::vector<std::uint8_t> RandomBytes(std::size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(size);
    for (std::uint8_t& b : bytes)
        b = static_cast<std::uint8_t>(random());
    return bytes;
}

int PollMemoryUntilDone(BackRig& rig) {
    int percent = 0;
    int pending = 0;
    for (int i = 0; i < 100000; i += 5) {
        if (rig.hw.CheckCaptureDone(percent, pending))
            return percent;
        rig.clock.Advance(5);
    }
    return -1;
}

struct SRead {
    std::string cdb;
    std::size_t delivered;
};

// Reads chunks of `request` bytes until the end flag, as the capture worker does.
std::vector<std::uint8_t> ReadPicture(BackRig& rig, std::uint32_t request, std::vector<int>* results = nullptr) {
    std::vector<std::uint8_t> picture;
    std::vector<std::uint8_t> chunk(request);
    bool end = false;
    bool first = true;
    for (int guard = 0; guard < 64 && !end; ++guard) {
        std::uint32_t length = request;
        const int result = rig.hw.ReadImageChunk(end, chunk.data(), length, first, false, 0, false);
        if (results != nullptr)
            results->push_back(result);
        if (result < 0)
            break;
        picture.insert(picture.end(), chunk.begin(), chunk.begin() + length);
        first = false;
    }
    return picture;
}

std::vector<std::string> Reads(const CSimulatedCameraBack& back, std::uint8_t buffer) {
    std::vector<std::string> cdbs;
    for (const SSimCommand& command : back.CommandsWithOpcode(0x28))
        if (command.cdb[2] == buffer)
            cdbs.push_back(Hex(command.cdb));
    return cdbs;
}

} // namespace

TEST(ShotMemory, Type3PictureInChunksFromBuffers2To4) {
    struct Case {
        std::uint32_t size;
        std::vector<std::string> reads;
    } cases[] = {
        {10240,
         {"28 00 02 00 00 00 00 10 00 00", "28 00 03 00 00 00 00 10 00 00", "28 00 04 00 00 00 00 08 00 00"}},
        // The last 1808 bytes are less than one 2048-byte unit: nothing more is read.
        {10000, {"28 00 02 00 00 00 00 10 00 00", "28 00 03 00 00 00 00 10 00 00"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        BackRig rig(3);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        rig.back->SetShotId(77);
        ASSERT_EQ(rig.hw.StartCapture(0, 0, 0, 1, 0, false), 0);
        ASSERT_EQ(PollMemoryUntilDone(rig), 100);
        rig.hw.SetPictureSize(c.size);
        const std::vector<std::uint8_t> expected = RandomBytes(c.size, 3);
        rig.back->SetPicture(expected);
        const std::size_t before = rig.back->CommandsWithOpcode(0x28).size();
        const std::vector<std::uint8_t> picture = ReadPicture(rig, 4096);
        std::vector<std::string> reads;
        const auto all = rig.back->CommandsWithOpcode(0x28);
        for (std::size_t i = before; i < all.size(); ++i)
            reads.push_back(Hex(all[i].cdb));
        EXPECT_EQ(reads, c.reads);
        const std::size_t whole = c.size / 2048 * 2048;
        EXPECT_EQ(picture, std::vector<std::uint8_t>(expected.begin(), expected.begin() + static_cast<std::ptrdiff_t>(whole)));
        // The shot was chosen by the selection page: back serial and shot id.
        EXPECT_EQ(rig.back->PageField(0x2B, 4, 4), 1234567u);
        EXPECT_EQ(rig.back->PageField(0x2B, 8, 4), 77u);
        // A request after the end reads nothing.
        bool end = false;
        std::uint32_t length = 4096;
        std::vector<std::uint8_t> more(4096);
        EXPECT_EQ(rig.hw.ReadImageChunk(end, more.data(), length, false, false, 0, false), 0);
        EXPECT_EQ(length, 0u);
    }
}

TEST(ShotMemory, Type5PictureAndTheLastUnit) {
    BackRig rig(5);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    ASSERT_EQ(rig.hw.StartCapture(0, 0, 0, 1, 0, false), 0);
    ASSERT_EQ(PollMemoryUntilDone(rig), 100);
    ASSERT_EQ(rig.hw.GetPictureSize(), 1000u);
    const std::vector<std::uint8_t> expected = RandomBytes(1000, 5);
    rig.back->SetPicture(expected);
    const std::vector<std::uint8_t> picture = ReadPicture(rig, 512);
    EXPECT_EQ(Reads(*rig.back, 9),
              (std::vector<std::string>{"28 00 09 00 00 00 00 02 00 00", "28 00 09 00 00 00 00 02 00 00"}));
    // The last unit is read whole: the back delivers the 488 bytes left.
    EXPECT_EQ(std::vector<std::uint8_t>(picture.begin(), picture.begin() + 1000), expected);

    // A last request of 500 bytes cannot take the 512-byte unit: refused, nothing read.
    rig.back->SetPicture(expected);
    std::vector<std::uint8_t> chunk(512);
    bool end = false;
    std::uint32_t length = 512;
    ASSERT_EQ(rig.hw.ReadImageChunk(end, chunk.data(), length, true, false, 0, false), 0);
    const std::size_t before = rig.back->CommandsWithOpcode(0x28).size();
    length = 500;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, chunk.data(), length, false, false, 0, false), -4);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0x28).size(), before);
}

TEST(ShotMemory, Type7PictureAtTheTransferPositionThenReleased) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.back->SetMemory7({{2, 5000, 5000, 1, 1}, {}, {}, {}});
    rig.back->SetPageField(0x23, 10, 5000, 4);
    const std::vector<std::uint8_t> expected = RandomBytes(5000, 7);
    rig.back->SetPicture(expected);
    ASSERT_EQ(rig.hw.StartCapture(0, 0, 0, 1, 0, false), 0);
    ASSERT_EQ(PollMemoryUntilDone(rig), 100);
    ASSERT_EQ(rig.hw.GetPictureSize(), 5000u);
    ASSERT_TRUE(rig.hw.FindStoredShots(false));
    std::vector<int> results;
    std::vector<std::uint8_t> picture = ReadPicture(rig, 2048, &results);
    EXPECT_EQ(Reads(*rig.back, 9),
              (std::vector<std::string>{"28 00 09 00 00 00 00 08 00 00", "28 00 09 00 08 00 00 08 00 00",
                                        "28 00 09 00 10 00 00 04 00 00"}));
    picture.resize(5000);
    EXPECT_EQ(picture, expected);
    // The call after the end releases the shot.
    bool end = true;
    std::uint32_t length = 2048;
    std::vector<std::uint8_t> chunk(2048);
    EXPECT_EQ(rig.hw.ReadImageChunk(end, chunk.data(), length, false, false, 0, false), 0);
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(Reads(*rig.back, 9).back(), "28 00 09 00 14 00 00 00 00 00");
    rig.hw.RemoveQueuedShots(-1);
    EXPECT_EQ(rig.hw.CountStoredShots(true), 0);
}

TEST(ShotMemory, Type7QueuedShotsAreReadBySlot) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.back->SetMemory7({{}, {2, 3000, 3000, 4, 1}, {1, 6000, 100, 5, 0}, {}});
    const std::vector<std::uint8_t> shot = RandomBytes(3000, 9);
    rig.back->SetSlotPicture(1, shot);
    std::uint32_t count = 0;
    ASSERT_TRUE(rig.hw.FindStoredShots(true, &count));
    EXPECT_EQ(count, 2u);
    std::vector<std::uint8_t> data(3000);
    EXPECT_EQ(rig.hw.ReadQueuedShot(data.data(), 3000, 0), 0);
    EXPECT_EQ(data, shot);
    EXPECT_EQ(Reads(*rig.back, 6).back(), "28 00 06 00 00 01 00 0B B8 00");
    EXPECT_EQ(rig.hw.ReadQueuedShot(data.data(), 0xFF000000u, 0), -4);
    // The next queued shot is started by its slot.
    ASSERT_EQ(rig.hw.StartCapture(5, 0, 0, 1, 0, false), 0);
    EXPECT_EQ(Hex(rig.back->CommandsWithOpcode(0xE1).back().cdb), "E1 00 01 00 01 00 00 00 00 00");
    EXPECT_EQ(rig.hw.GetPictureSize(), 3000u);
}

TEST(ShotMemory, QueueBookkeeping) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.back->SetMemory7({{2, 10, 10, 5, 1}, {2, 10, 10, 7, 1}, {2, 10, 10, 9, 1}, {}});
    ASSERT_TRUE(rig.hw.FindStoredShots(false));
    EXPECT_EQ(rig.hw.CountStoredShots(true), 3);
    rig.hw.RemoveQueuedShots(-1);
    EXPECT_EQ(rig.hw.CountStoredShots(true), 2);
    rig.hw.RemoveQueuedShots(7);
    EXPECT_EQ(rig.hw.CountStoredShots(true), 1);
    EXPECT_EQ(rig.hw.State().queue.entries[0].sequence, 9u);

    // The queue never grows past its 20 entries.
    BackRig full(7);
    std::vector<CSimulatedCameraBack::SSlot7> slots;
    for (std::uint32_t i = 0; i < 25; ++i)
        slots.push_back({2, 10, 10, i + 1, 1});
    full.back->SetMemory7(slots);
    ASSERT_EQ(full.hw.Connect(1, 0), 0);
    ASSERT_TRUE(full.hw.FindStoredShots(true));
    EXPECT_EQ(full.hw.CountStoredShots(true), 20);

    // Slots the back announces but does not deliver are not read: four holding slots, the
    // page cut after the second.
    BackRig cut(7);
    ASSERT_EQ(cut.hw.Connect(1, 0), 0);
    cut.back->SetMemory7({{2, 10, 10, 1, 1}, {2, 10, 10, 2, 1}, {2, 10, 10, 3, 1}, {2, 10, 10, 4, 1}});
    std::vector<std::uint8_t> image = cut.back->Page(0x22);
    cut.back->SetPage(0x22, image, 8 + 6 + 2 * 20 + 7);
    ASSERT_TRUE(cut.hw.FindStoredShots(true));
    EXPECT_EQ(cut.hw.CountStoredShots(true), 2);
}

TEST(ShotMemory, Type3FindsTheOldestStoredShotAndFreesHeldSlots) {
    BackRig rig(3);
    rig.back->SetMemory3(4096, 8192, 34187264, {{2, 1234567, 12}, {1, 1234567, 9}, {0, 0, 3}});
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    EXPECT_EQ(rig.hw.CountStoredShots(false), 2);
    ASSERT_TRUE(rig.hw.FindStoredShots(false));
    EXPECT_EQ(rig.hw.GetCurrentShotId(), 9u);
    EXPECT_EQ(rig.hw.State().selectedSlot, 1);

    // A held shot: the holding slot is freed, the filling one stays.
    rig.back->SetStatusTimeline({{0, 1, 2, 0x4}});
    rig.clock.Advance(1000);
    EXPECT_EQ(rig.hw.FreeHeldSlots(false), 0);
    EXPECT_EQ(rig.back->PageField(0x22, 17, 1), 0u);
    EXPECT_EQ(rig.back->PageField(0x22, 26, 1), 1u);
    EXPECT_FALSE(rig.hw.State().shotHeld);
}

TEST(ShotMemory, DeletingFiles) {
    BackRig rig(3);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    const std::uint32_t pairs[] = {1234567, 5, 1234567, 6};
    EXPECT_EQ(rig.hw.DeleteFiles(pairs, 2), 0);
    const auto deletes = rig.back->CommandsWithOpcode(0xE2);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(Hex(deletes[0].cdb), "E2 00 00 00 00 00 00 00 10 00");
    EXPECT_EQ(Hex(deletes[0].dataOutBytes), "87 D6 12 00 05 00 00 00 87 D6 12 00 06 00 00 00");

    // The shot files of a capture: the non-zero shot ids with the back serial.
    rig.hw.State().shotIds[0] = 21;
    rig.hw.State().shotIds[3] = 24;
    EXPECT_EQ(rig.hw.DeleteShotFiles(), 0);
    using Pair = std::pair<std::uint32_t, std::uint32_t>;
    EXPECT_EQ(rig.back->DeletedFiles().back(), Pair(1234567, 24));
    EXPECT_EQ(rig.hw.State().shotIds[0], 0u);

    BackRig leica(5);
    ASSERT_EQ(leica.hw.Connect(0, 0), 0);
    EXPECT_EQ(leica.hw.DeleteFiles(pairs, 2), 0);
    EXPECT_EQ(leica.back->DeletedFiles(), (std::vector<Pair>{{0, 5}, {0, 6}}));
}

TEST(ShotMemory, SizesFromTheBackPassingTheCallersBufferAreRefused) {
    BackRig rig(3);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    std::vector<std::uint8_t> data(8192);
    const std::size_t before = rig.back->CommandsWithOpcode(0x28).size();
    bool held = false;
    EXPECT_EQ(rig.hw.ReadShotHeader(data.data(), 2048, false, false, false, &held), -4);
    EXPECT_EQ(rig.hw.ReadPreview(data.data(), 4096), -4);
    EXPECT_EQ(rig.back->CommandsWithOpcode(0x28).size(), before);
    EXPECT_EQ(rig.hw.ReadShotHeader(data.data(), 4096, false, true, true, &held), 0);
    EXPECT_TRUE(held);
    EXPECT_EQ(Hex(rig.back->CommandsWithOpcode(0x28).back().cdb), "28 00 00 00 00 00 00 10 00 00");
}

TEST(ShotMemory, ReleaseWaitEndsAtItsLimit) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.back->SetMemory7({{2, 10, 10, 1, 0}});
    const std::uint32_t start = rig.clock.Now();
    EXPECT_EQ(rig.hw.ReleaseShot(nullptr), 0);
    EXPECT_GE(rig.clock.Now() - start, 40000u);
    EXPECT_LT(rig.clock.Now() - start, 41000u);
    EXPECT_EQ(Reads(*rig.back, 9).back(), "28 00 09 00 00 00 00 00 00 00");
}

TEST(ShotMemory, ConnectDrainsAPictureLeftInTheBack) {
    BackRig rig(3);
    rig.back->SetMemory3(4096, 8192, 34187264, {{2, 1234567, 31}, {}});
    rig.back->SetStatusTimeline({{0, 1, 2, 0x2}});
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    EXPECT_FALSE(Reads(*rig.back, 2).empty());
    EXPECT_EQ(rig.back->PageField(0x2B, 8, 4), 31u);
    EXPECT_FALSE(rig.hw.State().pictureReady);
}

TEST(SamplePacking, PacksMostSignificantBitFirst) {
    std::uint16_t samples[3] = {0x0000, 0xFFFF, 0x0002};
    PackSamplesTo14Bit(samples, 3);
    EXPECT_EQ(samples[0], 0x0003);
    EXPECT_EQ(samples[1], 0xFFF0);
    EXPECT_EQ(samples[2], 0x0002); // the incomplete last word is not written

    // Rounding: (value + 2) / 4, capped at the 14-bit maximum.
    std::uint16_t edges[8] = {1, 2, 5, 6, 0xFFFC, 0xFFFD, 0xFFFE, 0xFFFF};
    std::vector<std::uint8_t> bytes(16);
    PackSamplesTo14Bit(edges, 8);
    for (int i = 0; i < 7; ++i) {
        bytes[2 * static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(edges[i] >> 8);
        bytes[2 * static_cast<std::size_t>(i) + 1] = static_cast<std::uint8_t>(edges[i]);
    }
    UnpackSamplesFrom14Bit(bytes.data(), 8);
    const std::uint16_t expected[8] = {0, 1, 1, 2, 0x3FFF, 0x3FFF, 0x3FFF, 0x3FFF};
    for (std::size_t i = 0; i < 8; ++i)
        EXPECT_EQ((bytes[2 * i] << 8 | bytes[2 * i + 1]) >> 2, expected[i]) << i;
}

TEST(SamplePacking, MatchesAnIndependentReference) {
    if (std::system("python3 -c 'import sys' >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "python3 is not available";
    const std::size_t count = 4096 + 5;
    std::vector<std::uint16_t> samples(count);
    std::mt19937 random(11);
    for (std::uint16_t& s : samples)
        s = static_cast<std::uint16_t>(random());
    const std::string dir = testing::TempDir();
    {
        std::ofstream out(dir + "/samples.bin", std::ios::binary);
        out.write(reinterpret_cast<const char*>(samples.data()), static_cast<std::streamsize>(count * 2));
    }
    // The reference: reduce, pack into a bit string, cut 16-bit words (stored native), then
    // unpack the big-endian byte stream of those words again.
    const std::string script = R"(
import struct, sys
d = sys.argv[1]
raw = open(d + '/samples.bin', 'rb').read()
n = len(raw) // 2
vals = [v // 4 if v >= 0xFFFD else (v + 2) // 4 for v in struct.unpack('<%dH' % n, raw)]
bits = ''.join(format(v, '014b') for v in vals)
words = [int(bits[i:i + 16], 2) for i in range(0, len(bits) - 15, 16)]
open(d + '/packed.bin', 'wb').write(struct.pack('<%dH' % len(words), *words))
stream = b''.join(struct.pack('>H', w) for w in words)
sbits = ''.join(format(b, '08b') for b in stream)
out = b''.join(struct.pack('>H', int(sbits[14 * i:14 * i + 14], 2) << 2) for i in range(len(sbits) // 14))
open(d + '/unpacked.bin', 'wb').write(out)
)";
    {
        std::ofstream out(dir + "/reference.py");
        out << script;
    }
    ASSERT_EQ(std::system(("python3 " + dir + "/reference.py " + dir).c_str()), 0);
    const std::string packed = ReadWholeFile(dir + "/packed.bin");
    const std::string unpacked = ReadWholeFile(dir + "/unpacked.bin");

    std::vector<std::uint16_t> work = samples;
    PackSamplesTo14Bit(work.data(), count);
    const std::size_t words = count * 14 / 16;
    ASSERT_EQ(packed.size(), words * 2);
    EXPECT_EQ(std::memcmp(packed.data(), work.data(), packed.size()), 0);

    // Unpack the words as a big-endian byte stream: all values whose bits are complete.
    std::vector<std::uint8_t> stream(count * 2);
    for (std::size_t i = 0; i < words; ++i) {
        stream[2 * i] = static_cast<std::uint8_t>(work[i] >> 8);
        stream[2 * i + 1] = static_cast<std::uint8_t>(work[i]);
    }
    const std::size_t values = words * 16 / 14;
    UnpackSamplesFrom14Bit(stream.data(), values);
    ASSERT_EQ(unpacked.size(), values * 2);
    EXPECT_EQ(std::memcmp(unpacked.data(), stream.data(), unpacked.size()), 0);
}

TEST(ShotMemory, Type7AnotherShotWaitingIsReadInstead) {
    BackRig rig(7);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.back->SetMemory7({{2, 5000, 5000, 1, 1}, {}, {}, {}});
    rig.back->SetPicture(RandomBytes(5000, 13));
    ASSERT_TRUE(rig.hw.FindStoredShots(false));
    rig.hw.SetPictureSize(5000);
    rig.hw.State().captureState = 1;
    std::vector<std::uint8_t> data(4096);
    bool end = false;
    std::uint32_t length = 2048;
    ASSERT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, true, false, 0, true), 0);

    // A second shot lands in slot 1 while the first is read: the continuation that would
    // finish the first reads the waiting shot instead and names its sequence number.
    const std::vector<std::uint8_t> second = RandomBytes(3000, 17);
    rig.back->SetMemory7({{2, 5000, 5000, 1, 1}, {2, 3000, 3000, 2, 1}, {}, {}});
    rig.back->SetSlotPicture(1, second);
    rig.hw.State().shotInProgress = true;
    rig.clock.Advance(200);
    length = 4096;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 0, true), -15);
    EXPECT_EQ(length, 2u);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 3000), second);
    // Without queue reading the continuation finishes the first shot.
    length = 4096;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 0, false), 0);
    EXPECT_EQ(length, 3072u);
    EXPECT_TRUE(end);
}

TEST(ShotMemory, Type3LiveVideoSetUpWritesTheFrame) {
    struct Case {
        bool doubleMode;
        int subsampling;
        const char* format;
    } cases[] = {
        {false, 1, "01 86 00 32 00 C8 00 64 00 01"},
        {false, 2, "03 86 00 32 00 90 01 C8 00 02"},
        {true, 2, "07 86 00 32 00 20 03 90 01 04"},
    };
    for (const Case& c : cases) {
        BackRig rig(3);
        ASSERT_EQ(rig.hw.Connect(0, 0), 0);
        std::vector<std::uint8_t> page(28, 0);
        page[0] = 0x26;
        page[1] = 26;
        rig.back->SetPage(0x26, page);
        rig.back->SetPageField(0x26, 22, 200, 2);
        CCameraHW::SLiveVideoSetup setup;
        setup.originX = 100;
        setup.originY = 50;
        setup.width = 200;
        setup.height = 100;
        setup.subsampling = c.subsampling;
        setup.doubleMode = c.doubleMode;
        setup.exposure = 33;
        ASSERT_EQ(rig.hw.SetupLiveVideo(setup), 0);
        const std::vector<std::uint8_t>& written = rig.back->Page(0x26);
        EXPECT_EQ(Hex({written.begin() + 4, written.begin() + 14}), c.format);
        EXPECT_EQ(rig.back->PageField(0x26, 14, 4), 33u);
        EXPECT_EQ(setup.pixelsPerLine, 200);
        EXPECT_TRUE(rig.hw.State().liveSetup);
    }
}

TEST(ShotMemory, Type3HeldShotGivesThePreviewFirst) {
    BackRig rig(3);
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    ASSERT_EQ(rig.hw.StartCapture(0, 1, 0, 1, 0, false), 0); // preview wanted
    ASSERT_EQ(PollMemoryUntilDone(rig), 100);
    rig.hw.SetPictureSize(65536);
    rig.back->Buffer(1) = RandomBytes(8192, 19);
    std::vector<std::uint8_t> data(16384);
    bool end = false;
    std::uint32_t length = 4096;
    ASSERT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, true, false, 0, false), 0);
    // The back now holds the shot: the continuation delivers the preview and says so (-9).
    rig.back->SetStatusTimeline({{0, 1, 3, 0x4}});
    rig.clock.Advance(1000);
    length = 4096;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 0, false), -9); // too small
    EXPECT_EQ(length, 0u);
    length = 16384;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 0, false), -9);
    EXPECT_EQ(length, 8192u);
    EXPECT_EQ(std::vector<std::uint8_t>(data.begin(), data.begin() + 8192), rig.back->Buffer(1));
    // A held shot of a later index is not read at all.
    length = 4096;
    EXPECT_EQ(rig.hw.ReadImageChunk(end, data.data(), length, false, false, 1, false), -9);
    EXPECT_EQ(length, 0u);
}

TEST(BackIdentity, OldType3FirmwareUpdatedToTheNewFamily) {
    BackRig rig(4);
    rig.back->SetPageField(0x20, 6, 120, 2); // the firmware was updated since the INQUIRY
    EXPECT_NE(rig.hw.Connect(0, 0), 0);      // the old family is not connected
    ASSERT_EQ(rig.hw.GetBackType(), 4);
    rig.hw.SetHostShooting(true, 0, 1, 1);
    EXPECT_EQ(rig.hw.GetBackType(), 3);
    EXPECT_TRUE(rig.hw.DeviceIdentity().valid);
    EXPECT_EQ(rig.hw.DeviceIdentity().firmwareVersion, 120);
    EXPECT_EQ(rig.hw.DeviceIdentity().disk.blockCount, 100000u);
    EXPECT_TRUE(rig.hw.BackInfo().valid);
    EXPECT_EQ(rig.hw.BackInfo().ccdType, 4);
}

TEST(ShotMemory, Type3StoredShotIsChosenBySmallestFileId) {
    BackRig rig(3);
    rig.back->SetMemory3(4096, 8192, 34187264, {{2, 1234567, 40}, {2, 1234567, 12}, {2, 1234567, 25}, {1, 1234567, 20}});
    ASSERT_EQ(rig.hw.Connect(0, 0), 0);
    CK40_ImageCaptureData capture;
    std::vector<std::uint8_t> buffer(8192);
    std::uint32_t size = 4096;
    std::uint32_t fileId = 0;
    EXPECT_EQ(rig.hw.ReadStoredShot(capture, size, buffer.data(), false, 20, fileId), -4); // buffer too small
    // The header holds the shot's capture record in the back's word order, then the preview.
    std::vector<std::uint8_t> header(4096);
    CK40RecordWriter record(header.data(), header.size(), true);
    record.SetByte(0, 1);
    record.SetLong(6, 25);
    record.SetLong(58, 1234567);
    record.SetByte(101, 2);
    record.SetWord(120, 4096);
    rig.back->Buffer(0) = header;
    rig.back->Buffer(1) = RandomBytes(8192, 5);
    size = 8192;
    EXPECT_EQ(rig.hw.ReadStoredShot(capture, size, buffer.data(), true, 20, fileId), 0);
    EXPECT_EQ(fileId, 25u);
    EXPECT_EQ(size, 8192u);
    EXPECT_EQ(capture.GetImageID(), 25u);
    EXPECT_EQ(capture.GetBackSN(), 1234567u);
    EXPECT_EQ(capture.m_width, 4096);
    EXPECT_EQ(buffer, rig.back->Buffer(1));
    const auto selections = rig.back->CommandsWithOpcode(0x55);
    ASSERT_GE(selections.size(), 2u);
    const std::vector<std::uint8_t>& chosen = selections[selections.size() - 2].dataOutBytes;
    EXPECT_EQ(chosen[8 + 8], 25); // file id 25: the smallest held one from 20 on
    const auto reads = rig.back->CommandsWithOpcode(0x28);
    ASSERT_GE(reads.size(), 2u);
    EXPECT_EQ(Hex(reads[reads.size() - 2].cdb), "28 00 00 00 00 00 00 10 00 00"); // the header, then the preview

    // The shot header of the back's current shot (buffer 7) names the shot.
    rig.back->Buffer(7) = header;
    std::uint32_t number = 0;
    EXPECT_EQ(rig.hw.ReadShotNumberFromHeader(number), 0);
    EXPECT_EQ(number, 25u);
}

TEST(ShotMemory, Type7QueuedShotInPiecesAndStillHeld) {
    BackRig rig(7);
    rig.transport->SetMaxTransferSize(4096);
    ASSERT_EQ(rig.hw.Connect(1, 0), 0);
    rig.back->SetMemory7({{}, {}, {}, {2, 10000, 10000, 3, 1}});
    const std::vector<std::uint8_t> shot = RandomBytes(10000, 23);
    rig.back->SetSlotPicture(3, shot);
    ASSERT_TRUE(rig.hw.FindStoredShots(true));
    std::vector<std::uint8_t> data(10000);
    // The slot still holds the shot after the read (no later shot is waiting): -9.
    EXPECT_EQ(rig.hw.ReadQueuedShot(data.data(), 10000, 0), -9);
    EXPECT_EQ(data, shot);
    // Pieces of the transfer size: slot 3, more-pieces bit, start in 512-byte units.
    const std::vector<std::string> reads = Reads(*rig.back, 6);
    ASSERT_EQ(reads.size(), 3u);
    EXPECT_EQ(reads[0], "28 00 06 00 00 83 00 10 00 00");
    EXPECT_EQ(reads[1], "28 00 06 00 08 83 00 10 00 00");
    EXPECT_EQ(reads[2], "28 00 06 00 10 03 00 07 10 00");
    // Below firmware 200 one read must do, and it may not pass the transfer size.
    rig.hw.DeviceIdentity().firmwareVersion = 190;
    EXPECT_EQ(rig.hw.ReadQueuedShot(data.data(), 10000, 0), -4);
    EXPECT_EQ(rig.hw.ReadQueuedShot(data.data(), 4096, 0), 0);
    EXPECT_EQ(Reads(*rig.back, 6).back(), "28 00 06 00 00 03 00 10 00 00");
}
