// The raw file's previews and thumbnail on disk (checked with libtiff's tools where they
// are installed), the thumbnail the browsers get, and the repair of overwritten captures.
#include <gtest/gtest.h>

#include <array>
#include <cerrno>
#include <fstream>
#include <functional>
#include <iterator>
#include <vector>

#include "color/ColorManager.h"
#include "core/ForwardingStream.h"
#include "core/Mutex.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/CapturePreview.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "pipeline/CameraPixelCorrection.h"
#include "pipeline/ImageCache.h"
#include "pipeline/ImageDataPC.h"
#include "platform/FrameworkException.h"
#include "settings/DebugManager.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "settings/ImageSetting.h"
#include "settings/MessageFactory.h"
#include "tables/TiffTags.h"
#include "tiff/ImageFileDirectory.h"

using namespace tifftest;

namespace {

class CQuestionFactory : public CMessageFactory {
public:
    int ShowError(const std::string&) override { return 0; }
    bool AskYesNo(const std::string& text) override {
        questions.push_back(text);
        return answer;
    }
    CProgress* CreateProgress() override { return nullptr; }
    std::vector<std::string> questions;
    bool answer = true;
};

// The renderer the raw development would install: a uniform preview of the size asked, in
// 16-bit samples (full scale 65535), remembering how it was called.
struct RenderCall {
    std::uint32_t width;
    std::uint32_t height;
    bool stitch;
    int strength;
};
std::vector<RenderCall> gRenderCalls;
bool gRenderFails = false;

std::uint16_t* FakeRenderer(void*, CRawImageFile*, std::uint32_t* width, std::uint32_t* height, bool stitch,
                            int strength) {
    gRenderCalls.push_back({*width, *height, stitch, strength});
    if (gRenderFails)
        return nullptr;
    auto* pixels = new std::uint16_t[std::size_t(*width) * *height * 3];
    for (std::size_t i = 0; i < std::size_t(*width) * *height; ++i) {
        pixels[3 * i] = 65535;
        pixels[3 * i + 1] = 32768;
        pixels[3 * i + 2] = 256;
    }
    return pixels;
}

std::vector<std::uint16_t> Uniform(std::uint32_t width, std::uint32_t height, std::uint16_t r, std::uint16_t g,
                                   std::uint16_t b) {
    std::vector<std::uint16_t> samples(std::size_t(width) * height * 3);
    for (std::size_t i = 0; i < samples.size(); i += 3) {
        samples[i] = r;
        samples[i + 1] = g;
        samples[i + 2] = b;
    }
    return samples;
}

// A disk with room for `room` more bytes past the end of each file opened for writing: a
// write that would pass that end fails as a full disk does (the file stays as it was).
class CFullDiskStream : public CForwardingStream {
public:
    CFullDiskStream(CStream* inner, int room)
        : CForwardingStream(inner, true), m_limit(inner->GetLength() + room) {}
    int Write(const void* source, int count) override {
        if (count > 0 && Inner()->GetPosition() + count > m_limit)
            throw CFileException("full disk", ENOSPC);
        return Inner()->Write(source, count);
    }

private:
    int m_limit;
};

class CFullDiskStreamFactory : public CStreamFactoryPC {
public:
    explicit CFullDiskStreamFactory(int room) : m_room(room) {}
    CStream* OpenStream(CFileSpec spec) override {
        CStream* stream = CStreamFactoryPC::OpenStream(spec);
        return stream && !spec.IsReadOnly() ? new CFullDiskStream(stream, m_room) : stream;
    }

private:
    int m_room;
};

class RawImageFilePreviewTest : public ::testing::Test {
protected:
    void SetUp() override {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        gRenderCalls.clear();
        gRenderFails = false;
        SetCapturePreviewRenderer(&FakeRenderer);
        m_previousMessages = GetMessageFactory();
        SetMessageFactory(&m_messages);
    }
    void TearDown() override {
        SetMessageFactory(m_previousMessages);
        SetCapturePreviewRenderer(nullptr);
        SetStreamFactory(nullptr);
    }

    static CFileSpec Spec(const std::string& name) {
        std::remove(TempPath(name).c_str());
        CFileSpec spec(name);
        spec.SetPath(TempPath(""));
        return spec;
    }
    static std::vector<std::uint8_t> Load(const CFileSpec& spec) {
        std::ifstream in(spec.GetFullPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // A file with a 16-bit main image of this size; a camera capture (kind 1) when asked,
    // with its capture record's sensor type and setting mask.
    static void WriteImageFile(const CFileSpec& spec, std::uint32_t width, std::uint32_t height, bool capture,
                               int ccdType = 0, std::int32_t settingMask = 0) {
        CRawImageFile file(spec);
        file.SetWidth(width);
        file.SetHeight(height);
        ASSERT_EQ(file.Open(false), 0);
        std::vector<std::uint8_t> lines(std::size_t(width) * height * 6, 0x40);
        ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
        CSourceInfo source;
        source.SetKind(capture ? 1 : 2);
        if (capture) {
            source.CreateCaptureInfo();
            source.GetCaptureInfo()->m_ccdType = static_cast<std::uint8_t>(ccdType);
            source.GetCaptureInfo()->m_settingMask = settingMask;
        }
        ASSERT_EQ(file.WriteSourceInfo(&source), 0);
        ASSERT_EQ(file.Save(), 0);
        ASSERT_EQ(file.Close(), 0);
    }

    CQuestionFactory m_messages;
    CMessageFactory* m_previousMessages = nullptr;
};

// The entries of directory `directory` as tiffdump lists them.
const DumpedEntry* FindEntry(const std::vector<DumpedEntry>& entries, int directory, std::uint16_t number) {
    for (const DumpedEntry& e : entries)
        if (e.directory == directory && e.number == number)
            return &e;
    return nullptr;
}

} // namespace

TEST_F(RawImageFilePreviewTest, ThumbnailKeepsTheProportionsOfThePreview) {
    const struct {
        std::uint32_t width, height, thumbWidth, thumbHeight;
    } cases[] = {{4000, 3000, 300, 225}, {3000, 4000, 225, 300}, {500, 500, 300, 300}, {90, 30, 300, 100}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.width * 10000 + c.height);
        const CFileSpec spec = Spec("thumb.ruv");
        WriteImageFile(spec, 8, 8, false);
        CRawImageFile file(spec);
        const auto samples = Uniform(c.width, c.height, 16383, 8192, 64);
        ASSERT_EQ(file.WritePreviewImage(0, samples.data(), c.width, c.height, false), 0);

        CRawImageFile reader(spec);
        std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes, 0);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(reader.ReadThumbnail(&w, &h, thumbnail.data()), 0);
        EXPECT_EQ(w, c.thumbWidth);
        EXPECT_EQ(h, c.thumbHeight);
        EXPECT_EQ(reader.GetThumbnailVersion(), 3);
        // The resampled uniform image keeps its colour, shifted down to 8 bits.
        for (std::size_t i : {std::size_t(0), std::size_t(w * h - 1)}) {
            EXPECT_EQ(thumbnail[3 * i], 255);
            EXPECT_EQ(thumbnail[3 * i + 1], 128);
            EXPECT_EQ(thumbnail[3 * i + 2], 1);
        }
    }
}

TEST_F(RawImageFilePreviewTest, MainImageOfACaptureIsItsEightBitPreview) {
    const CFileSpec spec = Spec("shared.ruvr");
    WriteImageFile(spec, 8, 6, true);
    CRawImageFile file(spec);
    const auto preview = Uniform(8, 6, 16383, 8192, 0);
    ASSERT_EQ(file.WritePreviewImage(0, preview.data(), 8, 6, false), 0);
    ASSERT_EQ(file.Open(true), 0);
    CImageFileDirectory* first = file.GetDirectory();
    EXPECT_EQ(first->GetBitsPerSample(), 8);
    EXPECT_EQ(first->GetStripByteCount(0), 8u * 6 * 3);
    EXPECT_EQ(first->GetStripOffset(0), first->GetNext()->GetStripOffset(0));
    std::uint16_t line[8 * 3];
    ASSERT_TRUE(first->ReadLine(5, line, 0));
    EXPECT_EQ(line[21], 16383 >> 6 << 6);
    EXPECT_EQ(line[22], 8192);
    file.Close();
}

TEST_F(RawImageFilePreviewTest, SixteenBitPreviewStoredWithAndWithoutTheFourteenBitMark) {
    const CFileSpec spec = Spec("preview16.ruv");
    WriteImageFile(spec, 6, 4, false);
    CRawImageFile file(spec);
    const auto eight = Uniform(6, 4, 100, 200, 300);
    ASSERT_EQ(file.WritePreviewImage(0, eight.data(), 6, 4, false), 0);
    auto samples = Uniform(6, 4, 16383, 4097, 0);
    ASSERT_EQ(file.WritePreviewImage(1, samples.data(), 6, 4, false), 0);

    // Unmarked: 16383 is stored as 65535 and 4097 as 16389, and read back as 14 bits.
    ASSERT_EQ(file.Open(true), 0);
    CImageFileDirectory* third = file.GetDirectory()->GetNext()->GetNext();
    ASSERT_TRUE(third);
    std::uint32_t stripBytes = 0;
    CStream* strip = third->GetFirstStrip(&stripBytes);
    ASSERT_TRUE(strip);
    EXPECT_EQ(stripBytes, 6u * 4 * 6);
    std::uint8_t stored[4];
    strip->Read(stored, 4);
    EXPECT_EQ(stored[0], 0xFF);
    EXPECT_EQ(stored[1], 0xFF);
    EXPECT_EQ((stored[2] << 8) | stored[3], 4097 * 4 + 1);
    file.Close();

    std::vector<std::uint16_t> back(6 * 4 * 3, 0);
    std::uint32_t width = 6, height = 4;
    bool marked = true;
    ASSERT_EQ(file.ReadPreviewImage16(back.data(), &width, &height, &marked), 0);
    EXPECT_FALSE(marked);
    EXPECT_EQ(back, samples);
    // A caller that accepts less than the stored size gets nothing.
    width = 5;
    height = 4;
    EXPECT_EQ(file.ReadPreviewImage16(back.data(), &width, &height, &marked), -1);
    EXPECT_EQ(width, 5u);

    // Marked: the values go in unchanged, beside entry 340.
    samples = Uniform(6, 4, 16383, 5, 9);
    ASSERT_EQ(file.WritePreviewImage(1, samples.data(), 6, 4, true), 0);
    width = 6;
    height = 4;
    ASSERT_EQ(file.ReadPreviewImage16(back.data(), &width, &height, &marked), 0);
    EXPECT_TRUE(marked);
    EXPECT_EQ(back, samples);

    if (!HasTool("tiffdump"))
        GTEST_SKIP() << "libtiff tools are not installed";
    const auto entries = TiffDump(Load(spec), "preview16-dump.ruv");
    const DumpedEntry* mark = FindEntry(entries, 2, 340);
    ASSERT_TRUE(mark);
    EXPECT_EQ(mark->type, 3);
    EXPECT_EQ(mark->count, 3u);
    EXPECT_EQ(mark->values, "65535 65535 65535");
    const DumpedEntry* reduced = FindEntry(entries, 1, 254);
    ASSERT_TRUE(reduced);
    EXPECT_EQ(reduced->values, "1");
    const DumpedEntry* bits = FindEntry(entries, 2, 258);
    ASSERT_TRUE(bits);
    EXPECT_EQ(bits->values, "16 16 16");
    const DumpedEntry* thumbnail = FindEntry(entries, 0, kTagThumbnailV3);
    ASSERT_TRUE(thumbnail);
    EXPECT_EQ(thumbnail->type, 1);
    EXPECT_EQ(thumbnail->count, 6u + 300 * 200 * 3);
    if (HasTool("tiffinfo")) {
        const std::string info = RunTool({"tiffinfo", spec.GetFullPath()});
        EXPECT_NE(info.find("Min Sample Value: 65535"), std::string::npos) << info;
    }
}

TEST_F(RawImageFilePreviewTest, OlderAndDamagedThumbnailRecords) {
    const CFileSpec spec = Spec("oldthumb.ruv");
    WriteImageFile(spec, 4, 4, false);
    // Version 2 in the older entry: 20 reserved bytes before the pixels.
    const auto writeOld = [&](std::uint16_t width, std::uint16_t height, std::uint32_t pixelBytes) {
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(false), 0);
        file.GetDirectory()->RemoveTag(kTagThumbnailV3);
        CStream* stream = file.GetDirectory()->CreateTag(kThumbNail, 26 + pixelBytes, 1);
        ASSERT_TRUE(stream);
        WriteShort(stream, 2);
        WriteShort(stream, static_cast<std::int16_t>(width));
        WriteShort(stream, static_cast<std::int16_t>(height));
        std::vector<std::uint8_t> reserved(20, 0xEE);
        stream->Write(reserved.data(), 20);
        std::vector<std::uint8_t> pixels(pixelBytes);
        for (std::size_t i = 0; i < pixels.size(); ++i)
            pixels[i] = static_cast<std::uint8_t>(i);
        stream->Write(pixels.data(), static_cast<int>(pixels.size()));
        ASSERT_EQ(file.Close(), 0);
    };
    writeOld(2, 1, 6);
    std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes + 16, 0xAB);
    CRawImageFile file(spec);
    std::uint32_t w = 0, h = 0;
    ASSERT_EQ(file.ReadThumbnail(&w, &h, buffer.data()), 0);
    EXPECT_EQ(file.GetThumbnailVersion(), 2);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 1u);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 7),
              (std::vector<std::uint8_t>{0, 1, 2, 3, 4, 5, 0xAB}));

    // A record shorter than its layout, and sizes that would not fit the buffer, are refused
    // without writing a byte.
    for (const auto& [width, height, bytes] :
         {std::tuple{2, 2, 6u}, std::tuple{301, 300, 18u}, std::tuple{65535, 65535, 18u}}) {
        SCOPED_TRACE(width);
        writeOld(static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height), bytes);
        std::fill(buffer.begin(), buffer.end(), 0xAB);
        CRawImageFile damaged(spec);
        EXPECT_EQ(damaged.ReadThumbnail(&w, &h, buffer.data()), -1);
        EXPECT_EQ(buffer[0], 0xAB);
        EXPECT_EQ(buffer[CRawImageFile::kThumbnailBufferBytes], 0xAB);
    }
}

TEST_F(RawImageFilePreviewTest, BrowserThumbnailTurnsWithTheSettingAndAsksTheCacheOnlyWhenTold) {
    const CFileSpec spec = Spec("shown.ruv");
    WriteImageFile(spec, 4, 4, false);
    {
        CRawImageFile file(spec);
        // Version 3 pixels: one red pixel left of one blue one.
        const std::uint8_t pixels[6] = {255, 0, 0, 0, 0, 255};
        ASSERT_EQ(file.WriteTagData(2, 1, pixels), 0);
        auto* description = new CImageDescription();
        description->m_rotation = 90;
        auto* setting = new CImageSetting(new CImageCorrection(), description);
        setting->SetName("Turned");
        file.AddSetting(setting);
        ASSERT_EQ(file.Save(), 0);
    }
    CRawImageFile file(spec);
    std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes, 0);
    std::int32_t width = 75, height = 75;
    bool fromCache = true;
    EXPECT_EQ(file.GetThumbnailPixels(&width, &height, buffer.data(), &fromCache, nullptr), -2);
    fromCache = false;
    ASSERT_EQ(file.GetThumbnailPixels(&width, &height, buffer.data(), &fromCache, nullptr), 0);
    EXPECT_FALSE(fromCache);
    // Turned clockwise: red on top, blue below, colours untouched.
    EXPECT_EQ(width, 1);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 6),
              (std::vector<std::uint8_t>{255, 0, 0, 0, 0, 255}));
    // Without a cache the memory thumbnail serves the next request.
    std::fill(buffer.begin(), buffer.end(), 0);
    width = height = 300;
    ASSERT_EQ(file.GetThumbnailPixels(&width, &height, buffer.data(), &fromCache, nullptr), 0);
    EXPECT_EQ(height, 2);
    EXPECT_EQ(buffer[0], 255);
    EXPECT_EQ(file.GetCacheKey(), "0-0-shown.ruv" + TempPath(""));
}

TEST_F(RawImageFilePreviewTest, OlderThumbnailTakesTheCorrectionsAndTheCacheKeepsTheResult) {
    const CFileSpec spec = Spec("cached.ruv");
    WriteImageFile(spec, 4, 4, false);
    {
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(false), 0);
        CStream* stream = file.GetDirectory()->CreateTag(kThumbNail, 26 + 6, 1);
        ASSERT_TRUE(stream);
        WriteShort(stream, 1);
        WriteShort(stream, 2);
        WriteShort(stream, 1);
        const std::uint8_t bytes[26] = {}; // 20 reserved bytes, then a black and a white pixel
        stream->Write(bytes, 20);
        const std::uint8_t pixels[6] = {10, 10, 10, 250, 250, 250};
        stream->Write(pixels, 6);
        ASSERT_EQ(file.Close(), 0);
        // Line art: the uncorrected pixels of an older record become black and white.
        auto* correction = new CImageCorrection();
        correction->m_mode = 3;
        correction->m_threshold = 128;
        auto* setting = new CImageSetting(correction, new CImageDescription());
        setting->SetName("Line art");
        file.AddSetting(setting);
        ASSERT_EQ(file.Save(), 0);
    }
    CImageCache cache(new CMutexPC);
    SetThumbnailCache(&cache);
    CRawImageFile file(spec);
    EXPECT_FALSE(file.IsThumbnailCached());
    std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes, 0x77);
    std::int32_t width = 75, height = 75;
    bool fromCache = false;
    ASSERT_EQ(file.GetThumbnailPixels(&width, &height, buffer.data(), &fromCache, nullptr), 0);
    EXPECT_FALSE(fromCache);
    EXPECT_EQ(width, 2);
    EXPECT_EQ(std::vector<std::uint8_t>(buffer.begin(), buffer.begin() + 6),
              (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255}));
    // The result went into the cache, which now serves a cache-only request.
    EXPECT_TRUE(file.IsThumbnailCached());
    std::fill(buffer.begin(), buffer.end(), 0);
    fromCache = true;
    width = height = 300;
    ASSERT_EQ(file.GetThumbnailPixels(&width, &height, buffer.data(), &fromCache, nullptr), 0);
    EXPECT_TRUE(fromCache);
    EXPECT_EQ(buffer[3], 255);
    // A new thumbnail record drops the cached one.
    const std::uint8_t grey[3] = {9, 9, 9};
    ASSERT_EQ(file.WriteTagData(1, 1, grey), 0);
    EXPECT_FALSE(file.IsThumbnailCached());
    SetThumbnailCache(nullptr);
}

TEST_F(RawImageFilePreviewTest, DngThumbnailIsTurnedUpright) {
    // A 3 x 2 RGB image stored turned left (orientation 6), with the DNG colour matrix entry.
    TiffBuilder tiff(true);
    tiff.FirstIFD(8);
    auto entries = ImageEntries(3, 2, 8, 3, 2, 300, 280);
    entries.insert(entries.begin() + 4, Entry{274, 3, 1, 6});
    entries.push_back({50721, 10, 9, 200});
    tiff.IFD(8, entries);
    for (int i = 0; i < 3; ++i)
        tiff.Put16(280 + 2 * i, 8);
    for (std::uint8_t i = 0; i < 18; ++i)
        tiff.Put8(300 + i, i);
    const CFileSpec spec = Spec("upright.dng");
    SaveFile(spec.GetFullPath(), tiff.bytes);

    CRawImageFile file(spec);
    ASSERT_EQ(file.GetFileKind(), CRawImageFile::eDngFile);
    std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes, 0);
    std::uint32_t w = 0, h = 0;
    ASSERT_EQ(file.ReadThumbnail(&w, &h, buffer.data()), 0);
    EXPECT_EQ(w, 2u);
    EXPECT_EQ(h, 3u);
    // Upright row 0 is the stored column 0 read bottom to top: stored pixels 3 and 0.
    EXPECT_EQ(buffer[0], 9);
    EXPECT_EQ(buffer[3], 0);
    EXPECT_EQ(buffer[6], 12);

    debugValue[29].store(1);
    ASSERT_EQ(file.ReadThumbnail(&w, &h, buffer.data()), 0);
    debugValue[29].store(0);
    EXPECT_EQ(w, 3u);
    EXPECT_EQ(h, 2u);
    EXPECT_EQ(buffer[3], 3);

    // A larger image is brought down to 300 x 300 without writing past the buffer.
    TiffBuilder large(true);
    large.FirstIFD(8);
    auto largeEntries = ImageEntries(400, 300, 8, 3, 2, 400, 280);
    largeEntries.push_back({50721, 10, 9, 200});
    large.IFD(8, largeEntries);
    for (int i = 0; i < 3; ++i)
        large.Put16(280 + 2 * i, 8);
    large.Put8(400 + 400 * 300 * 3 - 1, 0x5A); // the last byte of the strip
    const CFileSpec largeSpec = Spec("large.dng");
    SaveFile(largeSpec.GetFullPath(), large.bytes);
    std::vector<std::uint8_t> guarded(CRawImageFile::kThumbnailBufferBytes + 64, 0xCD);
    CRawImageFile largeFile(largeSpec);
    ASSERT_EQ(largeFile.ReadThumbnail(&w, &h, guarded.data()), 0);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 300u);
    EXPECT_EQ(guarded[CRawImageFile::kThumbnailBufferBytes - 1], 0x5A); // the last pixel is the last pixel
    EXPECT_EQ(guarded[CRawImageFile::kThumbnailBufferBytes], 0xCD);
}

TEST_F(RawImageFilePreviewTest, MainImageOfALargeCaptureBecomesItsPreview) {
    for (const std::uint32_t width : {999u, 1000u}) {
        SCOPED_TRACE(width);
        const CFileSpec spec = Spec("replace.ruvr");
        WriteImageFile(spec, width, 2, true);
        CRawImageFile file(spec);
        ASSERT_EQ(file.GetImageKind(), 1);
        const auto preview = Uniform(width / 2, 1, 1000, 2000, 3000);
        ASSERT_EQ(file.WritePreviewImage(0, preview.data(), width / 2, 1, false), 0);
        ASSERT_EQ(file.WritePreviewImage(1, preview.data(), width / 2, 1, true), 0);
        const auto before = Load(spec);
        if (width < 1000) {
            EXPECT_EQ(file.ReplaceMainImageWithPreview(), -1);
            EXPECT_EQ(Load(spec), before);
            continue;
        }
        ASSERT_EQ(file.ReplaceMainImageWithPreview(), 0);
        ASSERT_EQ(file.Open(true), 0);
        EXPECT_EQ(file.GetDirectory()->GetImageWidth(), width / 2);
        EXPECT_EQ(file.GetDirectory()->GetBitsPerSample(), 16);
        std::vector<std::uint16_t> line(width / 2 * 3);
        ASSERT_TRUE(file.GetDirectory()->ReadLine(0, line.data(), 0));
        EXPECT_EQ(line[1], 2000 >> 2); // the marked 14-bit values, read as 16-bit samples
        file.Close();
        EXPECT_LT(Load(spec).size(), before.size());
    }
}

TEST_F(RawImageFilePreviewTest, RenderedPreviewOverAMainImageStaysInsideItsStrip) {
    // A capture whose main image (4 x 3, 16-bit) is smaller than its 16-bit preview (8 x 6).
    const CFileSpec spec = Spec("render.ruvr");
    WriteImageFile(spec, 4, 3, true);
    const auto sixteen = Uniform(8, 6, 8000, 8000, 8000);
    {
        CRawImageFile file(spec);
        std::vector<std::uint8_t> rows(8 * 6 * 3, 7);
        ASSERT_EQ(file.WritePreviewRGB8(rows.data(), 8 * 3, 8, 6), 0);
        ASSERT_EQ(file.WritePreviewImage(1, sixteen.data(), 8, 6, false), 0);
    }
    CColorManager manager;
    CImageCorrection correction;
    correction.SetSourceKind(CImageCorrection::kSourceImageFile);
    CImageDescription description;
    CImageDataPC context;
    context.SetColorManager(&manager);
    context.SetCorrection(&correction);
    CImageDescription own;
    context.SetDescription(&own);

    CRawImageFile file(spec);
    file.RenderPreview(&description, &context, &correction, true);
    EXPECT_EQ(context.GetDescription(), &own);

    ASSERT_EQ(file.Open(true), 0);
    CImageFileDirectory* first = file.GetDirectory();
    EXPECT_EQ(first->GetStripByteCount(0), 4u * 3 * 6);
    std::uint16_t line[8 * 3];
    ASSERT_TRUE(first->ReadLine(0, line, 0));
    const std::uint16_t rendered = line[0];
    EXPECT_GT(rendered, 0);
    EXPECT_EQ(line[11], rendered);
    ASSERT_TRUE(first->GetNext()->ReadLine(5, line, 0));
    EXPECT_EQ(line[23] >> 6, rendered >> 6); // the 8-bit preview holds the same rendering
    file.Close();
    // Nothing past the main image's strip was touched: the source record right after it
    // and the 16-bit preview are whole.
    CRawImageFile reread(spec);
    EXPECT_EQ(reread.GetImageKind(), 1);
    ASSERT_TRUE(reread.GetSourceInfo());
    EXPECT_TRUE(reread.GetSourceInfo()->GetCaptureInfo());
    std::vector<std::uint16_t> back(sixteen.size());
    std::uint32_t w = 8, h = 6;
    ASSERT_EQ(file.ReadPreviewImage16(back.data(), &w, &h, nullptr), 0);
    EXPECT_EQ(back, sixteen);
    std::vector<std::uint8_t> thumbnail(CRawImageFile::kThumbnailBufferBytes);
    ASSERT_EQ(file.ReadThumbnail(&w, &h, thumbnail.data()), 0);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 225u);
}

// A capture's preview rendered into its 8-bit preview: a developed (unmarked) preview as it
// stands, whatever pixel correction the context holds for the camera file it shows; a marked
// one (the sensor's binned picture in 14-bit samples) through a camera pixel correction of its
// own, which takes the samples at 16 bits: not four times too dark.
TEST_F(RawImageFilePreviewTest, RenderedCapturePreviewIsDevelopedOnlyWhenMarked) {
    constexpr std::uint16_t kGrey = 4000;
    // The 8-bit preview's first pixel after a render of a uniform grey preview.
    auto render = [&](bool marked, CCameraPixelCorrection* held) {
        const CFileSpec spec = Spec(marked ? "marked.ruv" : "developed.ruv");
        WriteImageFile(spec, 8, 6, true);
        {
            CRawImageFile file(spec);
            CSourceInfo* source = file.GetSourceInfo();
            EXPECT_TRUE(source && source->GetCaptureInfo());
            const float neutral[3] = {1.0f, 1.0f, 1.0f};
            source->GetCaptureInfo()->m_bufferInfo.SetChannelGains(neutral);
            EXPECT_EQ(file.WriteSourceInfo(source), 0);
            std::vector<std::uint8_t> rows(8 * 6 * 3, 0);
            EXPECT_EQ(file.WritePreviewRGB8(rows.data(), 8 * 3, 8, 6), 0);
            const auto grey = Uniform(8, 6, kGrey, kGrey, kGrey);
            EXPECT_EQ(file.WritePreviewImage(1, grey.data(), 8, 6, marked), 0);
        }
        CColorManager manager;
        CImageCorrection correction;
        correction.SetSourceKind(CImageCorrection::kSourceImageFile);
        CImageDescription description;
        CImageDataPC context;
        context.SetColorManager(&manager);
        context.SetCorrection(&correction);
        context.SetDescription(&description);
        context.SetCameraPixelCorrection(held);
        CRawImageFile file(spec);
        file.RenderPreview(&description, &context, &correction, true);
        EXPECT_EQ(context.GetCameraPixelCorrection(), held);
        context.SetCameraPixelCorrection(nullptr);
        std::array<int, 3> pixel{};
        EXPECT_EQ(file.Open(true), 0);
        std::uint16_t line[8 * 3];
        EXPECT_TRUE(file.GetDirectory()->GetNext()->ReadLine(0, line, 0));
        file.Close();
        for (int c = 0; c < 3; ++c)
            pixel[c] = line[c] >> 6;
        return pixel;
    };
    const std::array<int, 3> plain = render(false, nullptr);
    ASSERT_GT(plain[1], 20);
    EXPECT_EQ(plain[0], plain[1]);
    EXPECT_EQ(plain[2], plain[1]);

    // The open camera file's correction: a warm neutral, enabled.
    CCameraPixelCorrection open(0, 0);
    open.SetGains(2.0, 1.0, 0.5);
    open.SetFlag(1);
    EXPECT_EQ(render(false, &open), plain);

    const std::array<int, 3> developed = render(true, &open);
    SCOPED_TRACE(testing::Message() << "plain " << plain[1] << ", marked " << developed[0] << " " << developed[1]
                                    << " " << developed[2]);
    for (int c = 0; c < 3; ++c)
        EXPECT_GT(developed[c], plain[1] * 3 / 4) << c;
}

namespace {

// A colour manager whose conversions halve every sample, counting the line conversions of the
// output handlers and the whole-picture conversions between two profiles apart.
class CHalvingColorManager : public CColorManager {
public:
    bool CanConvert(int, int) override { return true; }
    void ConvertLine(int, std::uint16_t* pixels, int count, int) override {
        ++lineConversions;
        Halve(pixels, count);
    }
    void ConvertRGB16(const CColorWorld&, std::uint16_t* pixels, int count) override {
        ++pictureConversions;
        Halve(pixels, count);
    }
    std::int16_t ValidateProfile(int, CFileSpec&, std::string*) override { return 0; }
    int lineConversions = 0;
    int pictureConversions = 0;

private:
    static void Halve(std::uint16_t* pixels, int count) {
        for (int i = 0; i < 3 * count; ++i)
            pixels[i] = static_cast<std::uint16_t>(pixels[i] / 2);
    }
};

} // namespace

// A developed preview rendered with a setting that names an input profile is converted from
// that profile to the standard one once: the rendering's lines are written as they come.
TEST_F(RawImageFilePreviewTest, RenderedPreviewIsConvertedFromItsInputProfileOnce) {
    auto render = [&](CColorManager& manager) {
        const CFileSpec spec = Spec("converted.ruv");
        WriteImageFile(spec, 8, 6, true);
        {
            CRawImageFile file(spec);
            std::vector<std::uint8_t> rows(8 * 6 * 3, 0);
            EXPECT_EQ(file.WritePreviewRGB8(rows.data(), 8 * 3, 8, 6), 0);
            const auto grey = Uniform(8, 6, 12000, 12000, 12000);
            EXPECT_EQ(file.WritePreviewImage(1, grey.data(), 8, 6, false), 0);
        }
        CImageCorrection correction;
        correction.SetSourceKind(CImageCorrection::kSourceImageFile);
        correction.SetInputProfile(CFileSpec("Camera RGB"));
        CImageDescription description;
        CImageDataPC context;
        context.SetColorManager(&manager);
        context.SetCorrection(&correction);
        context.SetDescription(&description);
        CRawImageFile file(spec);
        file.RenderPreview(&description, &context, &correction, true);
        EXPECT_EQ(file.Open(true), 0);
        std::uint16_t line[8 * 3];
        EXPECT_TRUE(file.GetDirectory()->GetNext()->ReadLine(0, line, 0));
        file.Close();
        return int(line[1]);
    };
    CColorManager plain;
    const int unconverted = render(plain);
    ASSERT_GT(unconverted, 100);
    CHalvingColorManager halving;
    const int converted = render(halving);
    EXPECT_EQ(halving.pictureConversions, 1);
    EXPECT_EQ(halving.lineConversions, 0);
    // The 8-bit preview keeps the top eight of the fourteen bits.
    EXPECT_NEAR(converted, unconverted / 2, 64);
}

namespace {

// Points entry `number` of the first directory of a big-endian file at `offset`.
void PointEntryAt(std::vector<std::uint8_t>& bytes, std::uint16_t number, std::uint32_t offset) {
    const auto u16 = [&](std::size_t at) { return std::uint16_t(bytes[at] << 8 | bytes[at + 1]); };
    const std::uint32_t ifd = std::uint32_t(bytes[4]) << 24 | bytes[5] << 16 | bytes[6] << 8 | bytes[7];
    for (std::uint16_t i = 0; i < u16(ifd); ++i) {
        const std::size_t entry = ifd + 2 + 12u * i;
        if (u16(entry) == number) {
            for (int b = 0; b < 4; ++b)
                bytes[entry + 8 + b] = static_cast<std::uint8_t>(offset >> (24 - 8 * b));
            return;
        }
    }
    FAIL() << "no entry " << number;
}

} // namespace

TEST_F(RawImageFilePreviewTest, RepairOfACaptureOverwrittenByAnotherProgram) {
    for (const bool answer : {true, false}) {
        SCOPED_TRACE(answer);
        const CFileSpec spec = Spec("damaged.ruvr");
        WriteImageFile(spec, 8, 6, true);
        std::uint32_t stripOffset = 0;
        {
            CRawImageFile file(spec);
            const auto preview = Uniform(8, 6, 16383, 16383, 16383);
            ASSERT_EQ(file.WritePreviewImage(0, preview.data(), 8, 6, false), 0);
            ASSERT_EQ(file.WritePreviewImage(1, preview.data(), 8, 6, true), 0);
            ASSERT_EQ(file.Open(false), 0);
            std::vector<std::uint8_t> packet(64, 'x');
            file.GetDirectory()->SetTagValues(700, 64, 1, packet.data());
            std::vector<std::uint8_t> resources(32, 'r');
            file.GetDirectory()->SetTagValues(kTagAdobeStuff, 32, 1, resources.data());
            stripOffset = file.GetDirectory()->GetNext()->GetStripOffset(0);
            ASSERT_EQ(file.Close(), 0);
        }
        // The XMP packet now lies over the start of the 8-bit preview's pixels.
        auto bytes = Load(spec);
        PointEntryAt(bytes, 700, stripOffset - 10);
        SaveFile(spec.GetFullPath(), bytes);

        m_messages.questions.clear();
        m_messages.answer = answer;
        gRenderCalls.clear();
        CRawImageFile file(spec);
        EXPECT_EQ(file.RepairDamagedFile(nullptr), 0);
        ASSERT_EQ(m_messages.questions.size(), 1u);
        EXPECT_EQ(m_messages.questions[0],
                  "This image has been damaged - presumably by modifications done by Adobe Bridge! Attempt repair?");
        ASSERT_EQ(file.Open(true), 0);
        CImageFileDirectory* first = file.GetDirectory();
        CImageFileDirectory* second = first->GetNext();
        if (!answer) {
            // Declined: nothing mended, and the marked preview is left alone.
            EXPECT_TRUE(first->FindTag(kTagAdobeStuff));
            EXPECT_EQ(second->GetStripOffset(0), stripOffset);
            EXPECT_TRUE(gRenderCalls.empty());
            file.Close();
            continue;
        }
        EXPECT_FALSE(first->FindTag(kTagAdobeStuff));
        ASSERT_EQ(gRenderCalls.size(), 1u);
        EXPECT_EQ(gRenderCalls[0].width, 8u);
        EXPECT_FALSE(gRenderCalls[0].stitch);
        EXPECT_EQ(gRenderCalls[0].strength, 20);
        // The 8-bit preview has pixels again, away from the packet, and the main image shares them.
        ASSERT_EQ(second->GetStripCount(), 1u);
        EXPECT_NE(second->GetStripOffset(0), stripOffset);
        EXPECT_EQ(first->GetStripOffset(0), second->GetStripOffset(0));
        std::uint16_t line[8 * 3];
        ASSERT_TRUE(first->ReadLine(0, line, 0));
        EXPECT_EQ(line[0], 255 << 6);
        EXPECT_EQ(line[1], 128 << 6);
        file.Close();
        std::vector<std::uint16_t> preview(8 * 6 * 3);
        std::uint32_t w = 8, h = 6;
        bool marked = false;
        ASSERT_EQ(file.ReadPreviewImage16(preview.data(), &w, &h, &marked), 0);
        // The mark says 14-bit: the renderer's 16-bit samples are stored shifted.
        EXPECT_TRUE(marked);
        EXPECT_EQ((std::vector<std::uint16_t>(preview.begin(), preview.begin() + 3)),
                  (std::vector<std::uint16_t>{16383, 8192, 64}));
    }
}

TEST_F(RawImageFilePreviewTest, RepairRenewsUnmarkedWideAndStitchStalePreviews) {
    const struct {
        int ccdType;
        std::int32_t mask;
        std::uint32_t previewWidth;
        bool marked;
        bool rendered;
        bool stitch;
        std::int32_t maskAfter;
    } cases[] = {
        {0, 0, 8, true, false, false, 0},                    // nothing to renew
        {0, 0, 8, false, true, false, 0},                    // unmarked
        {0, 0, 1200, true, true, false, 0},                  // too wide: loses its mark
        {8, 0x20000, 8, true, false, false, 0x20000},        // stitched and not skipped
        {9, 0, 8, true, true, true, 0x20000},                // stitch-stale: rendered with the seam mended
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ccdType * 1000 + c.previewWidth + (c.marked ? 0 : 1));
        const CFileSpec spec = Spec("renew.ruvr");
        WriteImageFile(spec, 8, 2, true, c.ccdType, c.mask);
        {
            CRawImageFile file(spec);
            const auto eight = Uniform(8, 2, 100, 100, 100);
            ASSERT_EQ(file.WritePreviewImage(0, eight.data(), 8, 2, false), 0);
            const auto sixteen = Uniform(c.previewWidth, 1, 100, 100, 100);
            ASSERT_EQ(file.WritePreviewImage(1, sixteen.data(), c.previewWidth, 1, c.marked), 0);
        }
        gRenderCalls.clear();
        CRawImageFile file(spec);
        EXPECT_EQ(file.RepairDamagedFile(nullptr), 0);
        EXPECT_TRUE(m_messages.questions.empty()); // no entry 700: never damaged
        ASSERT_EQ(gRenderCalls.size(), c.rendered ? 1u : 0u);
        if (c.rendered) {
            EXPECT_EQ(gRenderCalls[0].width, 8u); // the second directory's size
            EXPECT_EQ(gRenderCalls[0].stitch, c.stitch);
        }
        CRawImageFile reader(spec);
        EXPECT_EQ(reader.GetSourceInfo()->GetCaptureInfo()->m_settingMask, c.maskAfter);
        std::uint32_t w = 2000, h = 2000;
        bool marked = false;
        ASSERT_EQ(reader.ReadPreviewImage16(nullptr, &w, &h, &marked), 0);
        EXPECT_EQ(marked, c.rendered || c.marked);
    }

    // A renderer without raw data leaves the preview and the stitch bit as they were.
    const CFileSpec spec = Spec("renew.ruvr");
    WriteImageFile(spec, 8, 2, true, 9, 0);
    {
        CRawImageFile file(spec);
        const auto eight = Uniform(8, 2, 100, 100, 100);
        ASSERT_EQ(file.WritePreviewImage(0, eight.data(), 8, 2, false), 0);
        ASSERT_EQ(file.WritePreviewImage(1, eight.data(), 8, 2, false), 0);
    }
    gRenderFails = true;
    CRawImageFile file(spec);
    EXPECT_EQ(file.RepairDamagedFile(nullptr), 0);
    CRawImageFile reader(spec);
    EXPECT_EQ(reader.GetSourceInfo()->GetCaptureInfo()->m_settingMask, 0);
    std::uint32_t w = 8, h = 2;
    bool marked = true;
    ASSERT_EQ(reader.ReadPreviewImage16(nullptr, &w, &h, &marked), 0);
    EXPECT_FALSE(marked);
}

// A new scan file as the scanner writes it: main image, thumbnail, settings and source
// record. The thumbnail is written before the directory exists; every entry must still
// read back, with the library's tools as with our own reader, whatever the image's size.
TEST_F(RawImageFilePreviewTest, NewScanFileKeepsEveryEntryBesideItsThumbnail) {
    for (const auto& [width, height, previews] :
         {std::tuple{40u, 30u, false}, std::tuple{40u, 30u, true}, std::tuple{3u, 2u, true},
          std::tuple{700u, 500u, false}, std::tuple{700u, 500u, true}}) {
        SCOPED_TRACE(testing::Message() << width << "x" << height << (previews ? " with previews" : ""));
        const CFileSpec spec = Spec("scan-thumb.ruv");
        const std::uint32_t thumbWidth = std::min(width, 300u);
        const std::uint32_t thumbHeight = std::min(height, 300u);
        std::vector<std::uint8_t> thumb(std::size_t(thumbWidth) * thumbHeight * 3);
        for (std::size_t i = 0; i < thumb.size(); ++i)
            thumb[i] = static_cast<std::uint8_t>(i * 7);
        {
            CRawImageFile file(spec);
            file.SetWidth(width);
            file.SetHeight(height);
            ASSERT_EQ(file.Open(false), 0);
            CStream* image = file.CreateImageData(width * height * 6);
            ASSERT_NE(image, nullptr);
            std::vector<std::uint8_t> lines(std::size_t(width) * height * 6, 0x21);
            image->Write(lines.data(), static_cast<int>(lines.size()));
            if (previews) {
                // The previews bring a thumbnail of their own, which the next one replaces.
                const std::vector<std::uint16_t> preview = Uniform(width, height, 4000, 2000, 1000);
                ASSERT_EQ(file.WritePreviewImage16(0, preview.data(), width, height), 0);
                ASSERT_EQ(file.WritePreviewImage16(1, preview.data(), width, height), 0);
            }
            ASSERT_EQ(file.WriteTagData(thumbWidth, thumbHeight, thumb.data()), 0);
            auto* setting = new CImageSetting(new CImageCorrection(), new CImageDescription());
            setting->SetName("Scanned");
            file.AddSetting(setting);
            file.SetCurrentSetting(0);
            CSourceInfo source;
            source.SetKind(0);
            source.SetDeviceModel(7);
            ASSERT_EQ(file.WriteSourceInfo(&source), 0);
            ASSERT_EQ(file.Save(), 0);
            ASSERT_EQ(file.Close(), 0);
        }
        CRawImageFile file(spec);
        ASSERT_EQ(file.Open(true), 0);
        EXPECT_EQ(file.GetWidth(), width);
        ASSERT_EQ(file.GetSettingCount(), 1);
        EXPECT_EQ(file.GetSetting(0)->GetName(), "Scanned");
        ASSERT_TRUE(file.ReadSourceInfo());
        ASSERT_NE(file.GetSourceInfo(), nullptr);
        EXPECT_EQ(file.GetSourceInfo()->GetDeviceModel(), 7);
        std::vector<std::uint8_t> buffer(CRawImageFile::kThumbnailBufferBytes);
        std::uint32_t w = 0, h = 0;
        ASSERT_EQ(file.ReadThumbnail(&w, &h, buffer.data()), 0);
        EXPECT_EQ(w, thumbWidth);
        EXPECT_EQ(h, thumbHeight);
        EXPECT_TRUE(std::equal(thumb.begin(), thumb.end(), buffer.begin()));
        file.Close();

        // No two stretches of the file overlap.
        {
            CRawImageFile again(spec);
            ASSERT_EQ(again.Open(true), 0);
            const auto regions = again.GetDirectory()->GetUsedRegions();
            for (std::size_t i = 1; i < regions.size(); ++i)
                EXPECT_GE(regions[i].offset, regions[i - 1].offset + regions[i - 1].size)
                    << "entry " << regions[i].tag << " overlaps entry " << regions[i - 1].tag;
        }
        if (HasTool("tiffinfo")) {
            int status = 0;
            const std::string text = RunTool({"tiffinfo", spec.GetFullPath()}, &status);
            EXPECT_EQ(status, 0) << text;
            EXPECT_EQ(text.find("rror"), std::string::npos) << text;
        }
        const std::vector<DumpedEntry> entries = TiffDump(Load(spec), "scan-thumb-dump.tif");
        if (!entries.empty()) {
            for (std::uint16_t number : {std::uint16_t(kTagThumbnailV3), std::uint16_t(kTagSettings),
                                         std::uint16_t(kTagSourceInfo), std::uint16_t(kTagSettingsXML)})
                EXPECT_NE(FindEntry(entries, 0, number), nullptr) << number;
            EXPECT_EQ(FindEntry(entries, 0, kTagThumbnailV3)->count, 6 + thumb.size());
        }
    }
}

// The cache key names the volume and folder numbers as signed decimals, then the name and
// the path, whatever their extremes.
TEST(RawImageFileCacheKeyTest, NumbersNameAndPathInOrder) {
    struct Case {
        std::int16_t vRefNum;
        std::int32_t parID;
        const char* expected;
    };
    for (const Case& c : {Case{0, 0, "0-0-a.ruv/x/"}, Case{-32768, -2147483647 - 1, "-32768--2147483648-a.ruv/x/"},
                          Case{32767, 2147483647, "32767-2147483647-a.ruv/x/"}}) {
        CRawImageFile file;
        CFileSpec spec;
        spec.SetPath("/x/");
        spec.SetName("a.ruv");
        spec.SetVRefNum(c.vRefNum);
        spec.SetParID(c.parID);
        file.SetFileSpec(spec);
        EXPECT_EQ(file.GetCacheKey(), c.expected);
    }
}

TEST_F(RawImageFilePreviewTest, AWriterThatCouldNotWriteItsDirectoriesBackSaysSo) {
    // Each writer opens the file itself and closes it again; the directories it changed go down
    // at that close, after the writer's own data. On a disk that fills up, a writer either fails
    // (a result of -1 or the disk's exception) or the file reads back with what it wrote: never
    // a success over a file whose directories were lost. Every writer here adds an entry, so
    // that its directory has to move to the end of the file.
    using Writer = std::function<std::int16_t(CRawImageFile&)>;
    using Check = std::function<bool(CRawImageFile&)>;
    const auto preview = Uniform(500, 1, 16383, 8192, 64);
    const struct {
        const char* name;
        bool bare; // only the main image: no source record, no thumbnail
        Writer write;
        Check check;
    } cases[] = {
        {"thumbnail record", false,
         [](CRawImageFile& f) {
             const std::uint8_t pixels[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
             return f.WriteTagData(2, 2, pixels);
         },
         [](CRawImageFile& f) {
             std::vector<std::uint8_t> pixels(CRawImageFile::kThumbnailBufferBytes);
             std::uint32_t w = 0, h = 0;
             return f.ReadThumbnail(&w, &h, pixels.data()) == 0 && w == 2 && h == 2 && pixels[11] == 12;
         }},
        {"8-bit preview", false,
         [&](CRawImageFile& f) { return f.WritePreviewImage(0, preview.data(), 500, 1, false); },
         [](CRawImageFile& f) {
             std::vector<std::uint8_t> pixels(CRawImageFile::kThumbnailBufferBytes);
             std::uint32_t w = 0, h = 0;
             return f.ReadThumbnail(&w, &h, pixels.data()) == 0 && w == 300 && h == 1 && f.Open(true) == 0 &&
                    f.GetDirectory()->GetNext() != nullptr && f.GetDirectory()->GetNext()->GetImageWidth() == 500;
         }},
        {"source record", true,
         [](CRawImageFile& f) {
             CSourceInfo source;
             source.SetKind(1);
             source.CreateCaptureInfo();
             source.GetCaptureInfo()->m_ccdType = 5;
             return f.WriteSourceInfo(&source);
         },
         [](CRawImageFile& f) {
             const CSourceInfo* source = f.GetSourceInfo();
             return source && source->GetCaptureInfo() && source->GetCaptureInfo()->m_ccdType == 5;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int failures = 0;
        bool whole = false;
        for (int room = 0; !whole; room += 16) {
            ASSERT_LT(room, 100000);
            SCOPED_TRACE(room);
            const CFileSpec spec = Spec("fulldisk.ruv");
            if (c.bare) {
                CRawImageFile file(spec);
                file.SetWidth(8);
                file.SetHeight(2);
                ASSERT_EQ(file.Open(false), 0);
                const std::vector<std::uint8_t> lines(8 * 2 * 6, 0x40);
                ASSERT_EQ(file.WriteImageLines(lines.data(), static_cast<std::uint32_t>(lines.size()), true), 0);
                ASSERT_EQ(file.Close(), 0);
            } else {
                WriteImageFile(spec, 8, 2, false);
            }
            std::int16_t result = -1;
            SetStreamFactory(new CFullDiskStreamFactory(room));
            {
                CRawImageFile file(spec);
                try {
                    result = c.write(file);
                } catch (const CFileException&) {
                    result = -1;
                }
            }
            SetStreamFactory(new CStreamFactoryPC());
            if (result != 0) {
                ++failures;
                continue;
            }
            CRawImageFile reader(spec);
            EXPECT_TRUE(c.check(reader)) << "reported written, not in the file";
            whole = true;
        }
        EXPECT_GT(failures, 0); // the disk was full for the first tries
    }
}
