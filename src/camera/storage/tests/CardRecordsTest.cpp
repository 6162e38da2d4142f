// Card directory entries, the card file header and the card directory's initialisation.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/storage/K40CardFileHeader.h"
#include "camera/storage/K40ImageDirectory.h"
#include "core/StreamDirectMemory.h"
#include "devices/CameraTransferHW.h"
#include "testing/RecordingLayers.h"

namespace {

// A command layer that reports a connection and serial as the test sets them.
class CSerialCommands : public ICameraTransferHW {
public:
    CHWInterface* GetInterface() override { return nullptr; }
    std::uint32_t GetTransferChunkSize() override { return 0; }
    void SetBusy(bool) override {}
    int RunReleaseCallback(AsyncReadQueue*) override { return 0; }
    bool GetConnectedSerial(std::uint32_t& value) override {
        value = connected ? serial : 0;
        return connected;
    }
    bool connected = true;
    std::uint32_t serial = 0x12345678;
};

class CCameraWithCommands : public CRecordingCamera {
public:
    ICameraTransferHW* GetCommandLayer() override { return commands; }
    ICameraTransferHW* commands = nullptr;
};

} // namespace

TEST(CardFileHeaderTest, ReadsSevenValuesInTheStreamsByteOrder) {
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t i = 1; i <= 7; ++i)
        bytes.insert(bytes.end(), {0, 0, 0, i});
    bytes.push_back(0xEE); // the byte after the header stays unread
    for (const bool bigEndian : {true, false}) {
        CStreamDirectMemory stream(bytes.data(), static_cast<int>(bytes.size()));
        stream.SetBigEndian(bigEndian);
        CK40_CardFileHeader header;
        ASSERT_TRUE(header.Read(&stream));
        const std::uint32_t shift = bigEndian ? 0 : 24;
        const std::uint32_t values[] = {header.fileId,     header.backId,     header.smallLocation,
                                        header.largeLocation, header.dataOffset, header.dataLength,
                                        header.exportedSerial};
        for (std::uint32_t i = 0; i < 7; ++i)
            EXPECT_EQ(values[i], (i + 1) << shift) << i;
        EXPECT_EQ(stream.GetPosition(), 28);
    }
}

TEST(CardFileHeaderTest, ShortHeaderIsRefusedWithoutReading) {
    std::vector<std::uint8_t> bytes(30, 0x11);
    CStreamDirectMemory stream(bytes.data(), 30);
    stream.Seek(3); // 27 bytes left
    CK40_CardFileHeader header;
    header.dataLength = 99;
    EXPECT_FALSE(header.Read(&stream));
    EXPECT_EQ(header.dataLength, 0u);
    EXPECT_EQ(header.fileId, 0u);
    EXPECT_EQ(stream.GetPosition(), 3);
    EXPECT_FALSE(header.Read(nullptr));
}

TEST(ImageDirectoryTest, NewEntriesAreEmptyAndUnused) {
    CK40_ImageDirectory directory(nullptr);
    CK40_ImageDirectoryEntry* entries = directory.CreateEntries(3);
    for (int i = 0; i < 3; ++i) {
        const CK40_ImageDirectoryEntry& e = entries[i];
        EXPECT_EQ(e.fileId | e.backId | e.dataStart | e.dataEnd | e.smallLocation | e.largeLocation, 0u);
        EXPECT_EQ(e.inUse, 0);
        EXPECT_FALSE(e.marked);
        EXPECT_TRUE(e.name.empty());
    }
}

TEST(ImageDirectoryTest, SerialOnlyFromAConnectedBack) {
    CSerialCommands commands;
    CCameraWithCommands camera;
    EXPECT_EQ(CK40_ImageDirectory(nullptr).GetSerial(), 0u);
    EXPECT_EQ(CK40_ImageDirectory(&camera).GetSerial(), 0u); // no command layer
    camera.commands = &commands;
    commands.connected = false;
    EXPECT_EQ(CK40_ImageDirectory(&camera).GetSerial(), 0u);
    commands.connected = true;
    CK40_ImageDirectory directory(&camera, "Calvex");
    EXPECT_EQ(directory.GetSerial(), 0x12345678u);
    EXPECT_STREQ(directory.GetFamilyName(), "Calvex");
    EXPECT_EQ(directory.GetCamera(), &camera);
    // A family name is cut to 31 characters and stays terminated.
    CK40_ImageDirectory longName(&camera, "0123456789012345678901234567890123456789");
    EXPECT_STREQ(longName.GetFamilyName(), "0123456789012345678901234567890");
}

TEST(ImageDirectoryTest, FolderModeFollowsTheFileSpecification) {
    CK40_ImageDirectory directory(nullptr, "Calvex");
    EXPECT_FALSE(directory.IsFromFolder());
    directory.CreateEntries(4);
    directory.SetEntryCount(4);
    CFileSpec index("cards.idx");
    directory.SetFolder(index);
    EXPECT_TRUE(directory.IsFromFolder());
    // The reset starts over: no tables, no entries, the family name cleared.
    EXPECT_EQ(directory.GetEntries(), nullptr);
    EXPECT_EQ(directory.GetEntryCount(), 0u);
    EXPECT_STREQ(directory.GetFamilyName(), "");
    CFileSpec pathOnly;
    pathOnly.SetPath("/media/card copy");
    directory.SetFolder(pathOnly);
    EXPECT_TRUE(directory.IsFromFolder());
    directory.SetFolder(CFileSpec());
    EXPECT_FALSE(directory.IsFromFolder());
}
