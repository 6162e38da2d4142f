// The calibration block entry (50459) of a raw file: kept as given, or cut after an embedded
// "GAIN" block whose size word is then set; checked through tiffdump where it is installed.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/tests/TiffTestSupport.h"
#include "tiff/ImageFileDirectory.h"
#include "tiff/Tag.h"

namespace raw_image_file_calibration_block_test {

void PutLE(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i)
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// 100 header bytes, then a GAIN block of version `version` announcing `total` bytes, in
// `length` bytes in all.
std::vector<std::uint8_t> Head(std::uint32_t length, std::uint32_t version, std::uint32_t total) {
    std::vector<std::uint8_t> bytes(length);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 3);
    std::memcpy(bytes.data() + 100, "GAIN", 4);
    PutLE(bytes, 104, 0xAAAAAAAA, 4);
    PutLE(bytes, 132, version, 2);
    PutLE(bytes, 192, total, 4);
    return bytes;
}

std::vector<std::uint8_t> StoredBlock(const CFileSpec& spec) {
    CRawImageFile file(spec);
    file.Open(true);
    std::vector<std::uint8_t> bytes;
    std::uint64_t size = 0;
    if (CStream* stream = file.GetDirectory()->GetTagData(CRawImageFile::kTagCalibrationBlock, &size)) {
        bytes.resize(static_cast<std::size_t>(size));
        stream->Read(bytes.data(), static_cast<int>(size));
    }
    file.Close();
    return bytes;
}

TEST(RawImageFileCalibrationBlock, KeptWholeOrCutAfterTheGainBlock) {
    CFileSpec::SetWindowsSeparator();
    SetStreamFactory(new CStreamFactoryPC());
    struct Case {
        std::uint32_t version, total, offset;
        std::size_t stored;
    };
    for (const Case c : {Case{20, 600, 100, 700}, Case{10, 600, 100, 2000}, Case{50, 600, 100, 2000},
                         Case{20, 1900, 100, 2000}, Case{20, 600, 0, 2000},
                         Case{20, 0, 100, 2000}, Case{20, 6, 100, 2000}}) {
        const std::string name = "calibration_block.ruvr";
        std::remove(tifftest::TempPath(name).c_str());
        CFileSpec spec(name);
        spec.SetPath(tifftest::TempPath(""));
        const std::vector<std::uint8_t> head = Head(2000, c.version, c.total);
        {
            CRawImageFile file(spec);
            file.SetWidth(4);
            file.SetHeight(4);
            ASSERT_EQ(file.WriteCalibrationBlock(head.data(), c.offset, 2000), 0);
            file.Save();
        }
        const std::vector<std::uint8_t> stored = StoredBlock(spec);
        ASSERT_EQ(stored.size(), c.stored) << c.version << " " << c.total;
        std::vector<std::uint8_t> expected(head.begin(), head.begin() + static_cast<long>(c.stored));
        if (c.stored != 2000)
            PutLE(expected, 104, c.total, 4);
        EXPECT_EQ(stored, expected) << c.version;
        if (c.version == 20 && c.stored == 700 && tifftest::HasTool("tiffdump")) {
            const std::string dump = tifftest::RunTool({"tiffdump", spec.GetFullPath()});
            EXPECT_NE(dump.find("50459 (0xc51b) BYTE (1) 700<"), std::string::npos) << dump;
        }
    }
    CRawImageFile none;
    EXPECT_EQ(none.WriteCalibrationBlock(nullptr, 0, 10), -1);
    SetStreamFactory(nullptr);
}

} // namespace raw_image_file_calibration_block_test
