// The raw scan file on disk: every private entry written and read back, checked by libtiff's
// tools; the settings list in both forms and the older single setting; raw samples in their
// byte order; the camera data block; approval; and damaged or foreign files.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "core/ForwardingStream.h"
#include "core/Stream.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "kernels/BitMap32Buffer.h"
#include "platform/FileMap.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

using namespace tifftest;

namespace {

// Opens every file stream as one that lends no mapping of its file, so that a file's samples
// are read through the stream.
class CUnmappedStreamFactory : public CStreamFactoryPC {
public:
    CStream* OpenStream(CFileSpec spec) override {
        CStream* stream = CStreamFactoryPC::OpenStream(spec);
        return stream ? new CForwardingStream(stream, true) : nullptr;
    }
};

class RawImageFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
    }
    void TearDown() override { SetStreamFactory(nullptr); }

    static CFileSpec Spec(const std::string& name) {
        const std::string path = TempPath(name);
        std::remove(path.c_str());
        CFileSpec spec(name);
        spec.SetPath(TempPath(""));
        return spec;
    }
    static std::vector<std::uint8_t> Load(const CFileSpec& spec) {
        std::ifstream in(spec.GetFullPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    static CImageSetting* NamedSetting(const std::string& name, std::size_t infoBytes = 0) {
        auto* setting = new CImageSetting();
        setting->SetName(name);
        setting->SetInfo(std::string(infoBytes, 'i'));
        return setting;
    }
    static CSourceInfo CaptureSource() {
        CSourceInfo source;
        source.SetKind(1);
        source.SetTime(CDateTime(2011, 3, 4, 5, 6, 7));
        source.CreateCaptureInfo();
        CRawCaptureInfo* capture = source.GetCaptureInfo();
        capture->m_backSerial = 4711;
        capture->m_shotValue = 12;
        capture->m_identity3 = 2;
        capture->m_bufferInfo.m_format = 5;
        capture->m_bufferInfo.m_width = 40;
        capture->m_bufferInfo.m_height = 30;
        capture->m_bufferInfo.m_leftMargin = capture->m_bufferInfo.m_rightMargin = 2;
        capture->m_bufferInfo.m_topMargin = capture->m_bufferInfo.m_bottomMargin = 1;
        capture->m_bufferInfo.m_sampleLayout = 1;
        return source;
    }
    // A complete capture file: image lines, settings, raw samples, source record, burnout
    // bitmap and camera block.
    static void WriteCaptureFile(const CFileSpec& spec, std::vector<std::uint16_t>& samples) {
        CRawImageFile file(spec);
        file.SetWidth(40);
        file.SetHeight(30);
        ASSERT_EQ(file.Open(false), 0);
        std::vector<std::uint8_t> lines(40 * 30 * 6, 0x40);
        ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
        file.AddSetting(NamedSetting("First"));
        file.AddSetting(NamedSetting("Second"));
        file.SetCurrentSetting(1);
        ASSERT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
        CSourceInfo source = CaptureSource();
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        CBitMap32Buffer bitmap(40, 30);
        bitmap.SetBit(3, 33);
        ASSERT_EQ(file.WriteBurnoutBuffer(&bitmap), 0);
        std::vector<std::uint8_t> block(600, 0x11);
        ASSERT_EQ(file.WriteCameraData(block.data(), 0, 600), 0);
        file.SetIPTCValue(CTagIPTC(kIPTCCaption, "harbour at dusk"));
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }
};

std::vector<std::uint16_t> Ramp(std::size_t count) {
    std::vector<std::uint16_t> samples(count);
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint16_t>(i * 257 + 3);
    return samples;
}

} // namespace

TEST_F(RawImageFileTest, CaptureFileReadsBackWhole) {
    const CFileSpec spec = Spec("whole.ruvr");
    std::vector<std::uint16_t> samples = Ramp(40 * 30);
    const std::vector<std::uint16_t> original = samples;
    WriteCaptureFile(spec, samples);
    EXPECT_EQ(samples, original); // the caller's samples are swapped back after writing

    CRawImageFile file(spec);
    EXPECT_EQ(file.GetWidth(), 40u);
    EXPECT_EQ(file.GetImageKind(), 1);
    EXPECT_EQ(file.GetBackSerial(), 4711u);
    EXPECT_EQ(file.GetShotValue(), 12u);
    EXPECT_EQ(file.GetCaptureIdentity(), 2);
    EXPECT_EQ(file.GetShotCount(), 1);
    EXPECT_EQ(file.GetCreationTime(), CDateTime(2011, 3, 4, 5, 6, 7));
    EXPECT_EQ(file.GetIPTCValue(kIPTCCaption, 0).GetText(), "harbour at dusk");
    EXPECT_TRUE(file.MatchesText("HARBOUR"));
    EXPECT_TRUE(file.MatchesText("WHOLE"));
    EXPECT_FALSE(file.MatchesText("forest"));
    ASSERT_EQ(file.GetSettingCount(), 2);
    EXPECT_EQ(file.GetCurrentSettingIndex(), 1);
    EXPECT_EQ(file.GetCurrentSetting()->GetName(), "Second");
    std::uint32_t width = 0, height = 0;
    file.GetOutputSize(&width, &height);
    EXPECT_EQ(width, 36u);
    EXPECT_EQ(height, 28u);

    std::uint32_t count = 0;
    EXPECT_EQ(file.ReadRawData(nullptr, &count), 1200u);
    std::vector<std::uint16_t> back(count + 10, 0);
    count += 10; // asking for more than there is reads what there is
    EXPECT_EQ(file.ReadRawData(back.data(), &count), 1200u);
    back.resize(1200);
    EXPECT_EQ(back, original);

    std::unique_ptr<CBitMap32Buffer> bitmap(file.ReadBurnoutBuffer(nullptr));
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->GetBit(3, 33));
    EXPECT_EQ(bitmap->GetMinRow(), 3);
    EXPECT_EQ(bitmap->GetMaxColumn(), 33);

    // Rows 2..4 of the band from column 32 on, one word per row.
    std::uint32_t band[3] = {9, 9, 9};
    EXPECT_TRUE(file.ReadBurnoutRows(2, 5, 32, band, 1));
    EXPECT_EQ(band[0], 0u);
    EXPECT_EQ(band[1], 0x40000000u);

    // The stored samples are big-endian, like the rest of the file.
    ASSERT_EQ(file.Open(true), 0);
    CStream* stream = file.GetDirectory()->GetTagData(kRawData, nullptr);
    ASSERT_TRUE(stream);
    std::uint8_t first[4];
    stream->Read(first, 4);
    EXPECT_EQ(first[0], 0x00);
    EXPECT_EQ(first[1], 0x03);
    EXPECT_EQ(first[2], 0x01);
    EXPECT_EQ(first[3], 0x04);
    file.Close();
}

// Giving a capture its image size changes only the sizes: what the source record says of the
// shot (camera capture, its identity and shot count) stays.
TEST_F(RawImageFileTest, TheImageSizeOfACaptureLeavesItsRecordsValues) {
    const CFileSpec spec = Spec("sized.ruvr");
    std::vector<std::uint16_t> samples = Ramp(40 * 30);
    WriteCaptureFile(spec, samples);
    CRawImageFile file(spec);
    ASSERT_EQ(file.GetCaptureIdentity(), 2);
    file.SetImageSize(4080, 2000);
    EXPECT_EQ(file.GetWidth(), 4080u);
    EXPECT_EQ(file.GetHeight(), 2000u);
    EXPECT_EQ(file.GetImageKind(), 1);
    EXPECT_EQ(file.GetCaptureIdentity(), 2);
    EXPECT_EQ(file.GetShotCount(), 1);
    EXPECT_FALSE(file.IsSmallRawImage());
}

TEST_F(RawImageFileTest, LibtiffReadsTheFileAndListsThePrivateEntries) {
    if (!HasTool("tiffinfo") || !HasTool("tiffdump"))
        GTEST_SKIP() << "libtiff tools are not installed";
    const CFileSpec spec = Spec("tools.ruv");
    std::vector<std::uint16_t> samples = Ramp(1200);
    WriteCaptureFile(spec, samples);
    int status = -1;
    const std::string info = RunTool({"tiffinfo", spec.GetFullPath()}, &status);
    EXPECT_EQ(status, 0) << info;
    EXPECT_NE(info.find("Image Width: 40 Image Length: 30"), std::string::npos) << info;

    const std::vector<DumpedEntry> entries = TiffDump(Load(spec), "tools-dump.ruv");
    auto find = [&](std::uint16_t number) -> const DumpedEntry* {
        for (const DumpedEntry& e : entries)
            if (e.directory == 0 && e.number == number)
                return &e;
        return nullptr;
    };
    for (std::uint16_t number : {46275, 46277, 46279, 46281, 50457, 50459}) {
        const DumpedEntry* entry = find(number);
        ASSERT_TRUE(entry) << number;
        EXPECT_EQ(entry->type, 1) << number;
    }
    EXPECT_EQ(find(46275)->count, 2400u);
    EXPECT_EQ(find(46277)->count, 200000u);
    EXPECT_EQ(find(50457)->count % 400000, 0u);
    EXPECT_EQ(find(50459)->count, 600u);
    CSourceInfo source = CaptureSource();
    EXPECT_EQ(find(46279)->count, static_cast<std::uint32_t>(GetStreamedSize(&source, true)));
    CBitMap32Buffer bitmap(40, 30);
    EXPECT_EQ(find(46281)->count, static_cast<std::uint32_t>(GetStreamedSize(&bitmap, true)));
    EXPECT_TRUE(find(kTagIPTC));
}

TEST_F(RawImageFileTest, SettingsEntriesGrowInWholeSteps) {
    const CFileSpec spec = Spec("steps.ruv");
    CImageSetting probe;
    const int base = GetStreamedSize(&probe, false);
    ASSERT_LT(base, 1000);
    {
        CRawImageFile file(spec);
        file.SetWidth(2);
        file.SetHeight(2);
        for (int i = 0; i < 3; ++i) {
            CImageSetting* setting = NamedSetting("", static_cast<std::size_t>(1000 - base));
            ASSERT_EQ(GetStreamedSize(setting, false), 1000);
            file.AddSetting(setting);
        }
        ASSERT_EQ(file.Save(), 0);
    }
    CRawImageFile file(spec);
    ASSERT_EQ(file.Open(true), 0);
    // b = 6 + 3 x 1004 = 3018
    EXPECT_EQ(file.GetDirectory()->GetTagCount(kTagSettings), 200000u);
    EXPECT_EQ(file.GetDirectory()->GetTagCount(kTagSettingsXML), 400000u);
    file.Close();
    EXPECT_EQ(file.GetSettingCount(), 3);
}

TEST_F(RawImageFileTest, AShorterSettingsListReadsBackAfterALongerOne) {
    const CFileSpec spec = Spec("shrink.ruv");
    {
        CRawImageFile file(spec);
        file.SetWidth(2);
        file.SetHeight(2);
        for (const char* name : {"First", "Second", "Third"}) {
            auto* setting = new CImageSetting(new CImageCorrection(), new CImageDescription());
            setting->SetName(name);
            file.AddSetting(setting);
        }
        ASSERT_EQ(file.Save(), 0);
    }
    {
        CRawImageFile file(spec);
        ASSERT_EQ(file.GetSettingCount(), 3);
        ASSERT_TRUE(file.DeleteSetting(2));
        ASSERT_EQ(file.Save(), 0);
        file.Close();
    }
    CRawImageFile file(spec);
    ASSERT_EQ(file.GetSettingCount(), 2);
    EXPECT_EQ(file.GetSetting(0)->GetName(), "First");
    EXPECT_EQ(file.GetSetting(1)->GetName(), "Second");
}

TEST_F(RawImageFileTest, BinaryListIsReadWhenTheKeyedOneIsMissing) {
    const CFileSpec spec = Spec("binary.ruv");
    {
        CRawImageFile file(spec);
        file.SetWidth(2);
        file.SetHeight(2);
        file.AddSetting(NamedSetting("A"));
        file.AddSetting(NamedSetting("B"));
        file.SetCurrentSetting(7);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Open(false), 0);
        file.GetDirectory()->RemoveTag(kTagSettingsXML);
        ASSERT_EQ(file.Close(), 0);
    }
    CRawImageFile file(spec);
    ASSERT_EQ(file.GetSettingCount(), 2);
    EXPECT_EQ(file.GetSetting(1)->GetName(), "B");
    EXPECT_EQ(file.GetSetting(2), nullptr);
    EXPECT_EQ(file.GetCurrentSettingIndex(), 1); // limited to count - 1
}

TEST_F(RawImageFileTest, OlderSingleSettingTakesTheBaseName) {
    const CFileSpec spec = Spec("Old Scan.ruv");
    {
        CRawImageFile file(spec);
        file.SetWidth(8);
        file.SetHeight(8);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Open(false), 0);
        CImageCorrection correction;
        CImageDescription description;
        const int size = GetStreamedSize(&correction, false) + GetStreamedSize(&description, false);
        CStream* stream = file.GetDirectory()->CreateTag(kImageSettings, static_cast<std::uint32_t>(size), eTiffByte);
        ASSERT_TRUE(stream);
        correction.WriteToStream(stream);
        description.WriteToStream(stream);
        ASSERT_EQ(file.Close(), 0);
    }
    CRawImageFile file(spec);
    ASSERT_EQ(file.GetSettingCount(), 1);
    EXPECT_EQ(file.GetCurrentSetting()->GetName(), "Old Scan");
    EXPECT_EQ(file.GetCurrentSettingIndex(), 0);
    EXPECT_TRUE(file.GetCurrentSetting()->GetImageDescription());
}

TEST_F(RawImageFileTest, EmptyFileHasNoSettings) {
    const CFileSpec spec = Spec("empty.ruv");
    CRawImageFile file(spec);
    EXPECT_EQ(file.LoadSettings(), -1);
    EXPECT_EQ(file.GetCurrentSetting(), nullptr);
    EXPECT_EQ(file.GetSettingCount(), 0);
}

TEST_F(RawImageFileTest, UniqueSettingNamesAndDeletion) {
    CRawImageFile file(Spec("names.ruv"));
    file.AddSetting(NamedSetting("N"));
    file.AddSetting(NamedSetting("N #1"));
    file.AddSetting(NamedSetting("M"));
    EXPECT_EQ(file.MakeUniqueSettingName("N"), "N #2");
    EXPECT_EQ(file.MakeUniqueSettingName("Other"), "Other");
    file.SetCurrentSetting(2);
    EXPECT_TRUE(file.DeleteSetting(0));
    EXPECT_EQ(file.GetCurrentSettingIndex(), 1);
    EXPECT_FALSE(file.DeleteSetting(5));
}

TEST_F(RawImageFileTest, BaseNameCutsOnlyKnownExtensions) {
    struct Case {
        const char* name;
        const char* base;
    };
    for (Case c : {Case{"shot.ruv", "shot"}, Case{"shot.ruvr", "shot"}, Case{"shot.RUVR", "shot"},
                   Case{"shot.RUV", "shot.RUV"}, Case{"shot.DNG", "shot"}, Case{".ruv", ".ruv"},
                   Case{"shot.tif", "shot.tif"}}) {
        CRawImageFile file(Spec(c.name));
        EXPECT_EQ(file.GetBaseName(), c.base) << c.name;
    }
}

TEST_F(RawImageFileTest, CameraBlockIsCutAtItsGainRecord) {
    struct Case {
        std::uint16_t version;
        std::uint32_t length;
        std::uint32_t stored;
    };
    const std::uint32_t g = 100;
    const std::uint32_t size = 1000;
    for (Case c : {Case{11, 300, 400}, Case{10, 300, 1000}, Case{11, 900, 1000}, Case{50, 300, 1000}}) {
        const CFileSpec spec = Spec("gain.ruvr");
        std::vector<std::uint8_t> block(size, 0xCC);
        std::memcpy(block.data() + g, "GAIN", 4);
        block[g + 32] = static_cast<std::uint8_t>(c.version);
        block[g + 33] = static_cast<std::uint8_t>(c.version >> 8);
        for (int i = 0; i < 4; ++i)
            block[g + 92 + i] = static_cast<std::uint8_t>(c.length >> (8 * i));
        CRawImageFile file(spec);
        file.SetWidth(2);
        file.SetHeight(2);
        ASSERT_EQ(file.WriteCameraData(block.data(), g, size), 0);
        const bool cut = c.stored != size;
        EXPECT_EQ(block[g + 4], cut ? static_cast<std::uint8_t>(c.length) : 0xCC) << c.version;
        EXPECT_EQ(block[g + 5], cut ? static_cast<std::uint8_t>(c.length >> 8) : 0xCC) << c.version;
        ASSERT_EQ(file.Open(true), 0);
        EXPECT_EQ(file.GetDirectory()->GetTagCount(50459), c.stored) << c.version;
        file.Close();
    }
}

TEST_F(RawImageFileTest, Format3CaptureRecordStoresSamplesInTheOtherOrder) {
    const CFileSpec spec = Spec("order.ruvr");
    std::vector<std::uint16_t> samples = {0x1234, 0xABCD, 1, 2};
    CRawImageFile file(spec);
    file.SetWidth(2);
    file.SetHeight(1);
    // Two samples would fit into the entry itself: no data entry is made for them.
    EXPECT_EQ(file.WriteRawData(samples.data(), 2), -1);
    ASSERT_EQ(file.WriteRawData(samples.data(), 4), 0);
    // A source record whose capture record says format 3, written as such a writer stored it.
    CSourceInfo source = CaptureSource();
    CVectorStream record;
    WriteStreamableWithLength(&record, &source);
    const std::size_t formatAt = 4 + 1 + 1 + 2 + 2 + 4 + 4 + 9 + 4 + 1;
    ASSERT_EQ(record.U32(formatAt), 15u);
    byteorder::Store32(record.bytes.data() + formatAt, 3, true);
    ASSERT_EQ(file.Open(false), 0);
    CStream* stream = file.GetDirectory()->CreateTag(kTagSourceInfo, static_cast<std::uint32_t>(record.bytes.size()),
                                                     eTiffByte);
    ASSERT_TRUE(stream);
    stream->Write(record.bytes.data(), static_cast<int>(record.bytes.size()));
    ASSERT_EQ(file.Close(), 0);

    std::uint32_t count = 2;
    std::uint16_t back[2] = {};
    EXPECT_EQ(file.ReadRawData(back, &count), 2u);
    EXPECT_EQ(back[0], 0x3412);
    EXPECT_EQ(back[1], 0xCDAB);
}

// A shot larger than the pieces the samples are read and written in, with a tail that fills
// no whole vector: the file holds them big-endian, and they read back unchanged.
TEST_F(RawImageFileTest, LargeRawDataCrossesItsPiecesBigEndian) {
    const CFileSpec spec = Spec("large.ruvr");
    std::vector<std::uint16_t> samples = Ramp(1024 * 1024 + 300000 + 5);
    const std::vector<std::uint16_t> original = samples;
    {
        CRawImageFile file(spec);
        file.SetWidth(8);
        file.SetHeight(2);
        ASSERT_EQ(file.WriteRawData(samples.data(), static_cast<std::uint32_t>(samples.size())), 0);
    }
    EXPECT_EQ(samples, original);
    std::ifstream in(spec.GetFullPath(), std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    std::vector<char> expected(2 * original.size());
    for (std::size_t i = 0; i < original.size(); ++i) {
        expected[2 * i] = static_cast<char>(original[i] >> 8);
        expected[2 * i + 1] = static_cast<char>(original[i] & 0xFF);
    }
    EXPECT_NE(std::search(bytes.begin(), bytes.end(), expected.begin(), expected.end()), bytes.end());

    // Into targets that start on a 16-byte boundary and a few samples past one, out of the
    // file's mapped pages and through a stream that lends none; the samples around the target
    // stay as they were, and the stream stands after the samples read.
    for (const bool mapped : {true, false}) {
        if (!mapped)
            SetStreamFactory(new CUnmappedStreamFactory());
        for (const std::size_t offset : {0, 1, 3, 7}) {
            SCOPED_TRACE(testing::Message() << (mapped ? "mapped" : "unmapped") << ", offset " << offset);
            CRawImageFile file(spec);
            ASSERT_EQ(file.Open(true), 0);
            std::uint32_t count = static_cast<std::uint32_t>(original.size());
            std::vector<std::uint16_t> read(original.size() + 16, 0xABCD);
            ASSERT_EQ(file.ReadRawData(read.data() + offset, &count), original.size());
            const auto first = read.begin() + static_cast<std::ptrdiff_t>(offset);
            const auto end = first + static_cast<std::ptrdiff_t>(original.size());
            EXPECT_TRUE(std::equal(original.begin(), original.end(), first));
            EXPECT_EQ(std::count(read.begin(), first, std::uint16_t{0xABCD}) +
                          std::count(end, read.end(), std::uint16_t{0xABCD}),
                      16);
            const CTag* entry = file.GetDirectory()->FindTag(kRawData);
            ASSERT_NE(entry, nullptr);
            EXPECT_EQ(file.GetStream()->GetPosition(),
                      static_cast<int>(entry->GetOffset() + 2 * original.size()));
            EXPECT_EQ(file.GetStream()->MapForReading() != nullptr, mapped);
            file.Close();
        }
    }
}

TEST_F(RawImageFileTest, ForeignFileIsNeverWrittenInto) {
    const CFileSpec spec = Spec("notes.ruv");
    const std::vector<std::uint8_t> text = {'p', 'l', 'a', 'i', 'n', ' ', 't', 'e', 'x', 't', '\n'};
    SaveFile(spec.GetFullPath(), text);
    CRawImageFile file(spec);
    file.SetIPTCValue(CTagIPTC(kIPTCCaption, "x"));
    file.AddSetting(NamedSetting("S"));
    std::uint16_t samples[4] = {1, 2, 3, 4};
    EXPECT_EQ(file.Save(), -1);
    EXPECT_EQ(file.WriteRawData(samples, 4), -1);
    CSourceInfo source = CaptureSource();
    EXPECT_EQ(file.WriteSourceInfo(&source), -1);
    CBitMap32Buffer bitmap(8, 8);
    EXPECT_EQ(file.WriteBurnoutBuffer(&bitmap), -1);
    EXPECT_EQ(Load(spec), text);
    // Its readers find nothing.
    std::uint32_t count = 4;
    EXPECT_EQ(file.ReadRawData(samples, &count), 0u);
    EXPECT_EQ(file.ReadBurnoutBuffer(nullptr), nullptr);
}

TEST_F(RawImageFileTest, ApprovalWithAndWithoutSourceRecord) {
    const CFileSpec spec = Spec("approval.ruv");
    {
        CRawImageFile file(spec);
        file.SetWidth(4);
        file.SetHeight(4);
        ASSERT_EQ(file.Save(), 0);
        // No source record: the flag has nowhere to go, and nothing is touched.
        EXPECT_EQ(file.SetApprovalFlag(true), -1);
        EXPECT_EQ(file.LoadApprovalFlag(), 0);
        CSourceInfo scan;
        scan.SetKind(0);
        ASSERT_EQ(file.WriteSourceInfo(&scan), 0);
        EXPECT_EQ(file.SetApprovalFlag(true), 0);
        EXPECT_EQ(file.SetApprovalLevel(2), 0);
    }
    CRawImageFile file(spec);
    EXPECT_TRUE(file.GetApprovalFlag());
    EXPECT_EQ(file.GetApprovalLevel(), 2);
    EXPECT_EQ(file.GetImageKind(), 0);
}

TEST_F(RawImageFileTest, OlderBurnoutWordsNeedABitmapOfTheirSize) {
    const CFileSpec spec = Spec("burnout.ruv");
    const std::uint32_t words = 522240;
    {
        CRawImageFile file(spec);
        file.SetWidth(2);
        file.SetHeight(2);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Open(false), 0);
        CStream* stream = file.GetDirectory()->CreateTag(kBurnOutData, words * 4, eTiffByte);
        ASSERT_TRUE(stream);
        std::vector<std::uint8_t> payload(words * 4, 0);
        payload[128 * 10 * 4] = 0x80; // row 10, column 0
        stream->Write(payload.data(), static_cast<int>(payload.size()));
        ASSERT_EQ(file.Close(), 0);
    }
    CRawImageFile file(spec);
    EXPECT_THROW(file.ReadBurnoutBuffer(nullptr), std::runtime_error);
    CBitMap32Buffer large(4080, 5000);
    large.SetBit(4500, 7);
    EXPECT_EQ(file.ReadBurnoutBuffer(&large), &large);
    EXPECT_EQ(large.GetHeight(), 4080);
    EXPECT_TRUE(large.GetBit(10, 0));
    EXPECT_EQ(large.GetMaxRow(), 10);
    CBitMap32Buffer exact(4080, 4080);
    EXPECT_EQ(file.ReadBurnoutBuffer(&exact), &exact);
    EXPECT_TRUE(exact.GetBit(10, 0));
    // A smaller bitmap takes what fits.
    CBitMap32Buffer small(64, 12);
    EXPECT_EQ(file.ReadBurnoutBuffer(&small), &small);
    EXPECT_EQ(small.GetHeight(), 12);
}

TEST_F(RawImageFileTest, DamagedSourceRecordLeavesTheOtherRecordsReadable) {
    const CFileSpec spec = Spec("damaged.ruvr");
    std::vector<std::uint16_t> samples = Ramp(1200);
    WriteCaptureFile(spec, samples);
    {
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(false), 0);
        std::uint64_t size = 0;
        CStream* stream = file.GetDirectory()->GetTagData(kTagSourceInfo, &size);
        ASSERT_TRUE(stream);
        std::vector<std::uint8_t> junk(static_cast<std::size_t>(size), 0xFF);
        stream->Write(junk.data(), static_cast<int>(junk.size()));
        file.Close();
    }
    CRawImageFile file(spec);
    EXPECT_EQ(file.GetSettingCount(), 2);
    std::uint32_t count = 0;
    EXPECT_EQ(file.ReadRawData(nullptr, &count), 1200u);
    std::unique_ptr<CBitMap32Buffer> bitmap(file.ReadBurnoutBuffer(nullptr));
    ASSERT_TRUE(bitmap);
    EXPECT_TRUE(bitmap->GetBit(3, 33));
}

TEST(BitMap32Buffer, StoredSizesBeyondTheStreamOrCapacityAreRefused) {
    struct Case {
        std::int32_t capacityWidth, capacityHeight, width, height;
        bool accepted;
    };
    // A mask without columns but with a huge row count reads at once (it used to scan every row).
    for (Case c : {Case{64, 2, 64, 2, true}, Case{64, 2, 64, 3, false}, Case{0x2F000002, 0x31000000, 64, 0x7000000, false},
                   Case{0, 0x7FFFFFFF, 0, 0x7FFFFFFF, true}}) {
        CVectorStream stream;
        WriteByte(&stream, 1);
        WriteLong(&stream, c.capacityWidth);
        WriteLong(&stream, c.capacityHeight);
        WriteLong(&stream, c.width);
        WriteLong(&stream, c.height);
        for (std::uint32_t word : {0x80000000u, 0u, 0u, 1u})
            WriteLong(&stream, static_cast<std::int32_t>(word));
        stream.position = 0;
        CBitMap32Buffer bitmap;
        EXPECT_EQ(bitmap.ReadFromStream(&stream), c.accepted) << c.height;
        if (c.accepted && c.width == 64) {
            EXPECT_TRUE(bitmap.GetBit(0, 0));
            EXPECT_TRUE(bitmap.GetBit(1, 63));
            EXPECT_EQ(bitmap.GetMaxRow(), 1);
        }
    }
}
