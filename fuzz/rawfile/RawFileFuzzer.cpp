// Opens an arbitrary file as a raw scan file and reads every record it may hold (settings,
// source record, burnout bitmap in both forms, raw samples, byte order, sizes); inputs whose
// first byte is 'R', 'S' or 'B' instead feed the capture record (headerless and full form),
// the source record or the burnout bitmap readers directly from memory; 'C' feeds the camera
// card record decoder and 'F' opens the rest as a card record file; 'G' hands the shot header
// after a four-byte calibration offset to a new raw file's calibration block entry; 'D' opens
// the rest as a writable raw file and restores its saved first directory.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "core/FileSpec.h"
#include "core/StreamDirectMemory.h"
#include "core/StreamFactoryPC.h"
#include "imagefiles/K40ImageData.h"
#include "imagefiles/RawCaptureInfo.h"
#include "imagefiles/RawImageFile.h"
#include "imagefiles/SourceInfo.h"
#include "kernels/BitMap32Buffer.h"

namespace {

void ReadRecords(const std::uint8_t* data, std::size_t size) {
    // A memory stream over no bytes would be a growing stream of its own.
    if (size < 2)
        return;
    std::vector<std::uint8_t> copy(data + 1, data + size);
    CStreamDirectMemory stream(copy.data(), static_cast<int>(copy.size()));
    stream.SetBigEndian(true);
    switch (data[0]) {
    case 'R': {
        CRawCaptureInfo headerless;
        headerless.ReadBody(&stream, true);
        stream.Seek(0);
        CRawCaptureInfo full;
        full.ReadFromStream(&stream);
        full.GetOutputWidth();
        full.GetOutputHeight();
        std::uint32_t bytes = 0;
        full.m_bufferInfo.GetBufferSize(&bytes, nullptr, nullptr, nullptr);
        break;
    }
    case 'C': {
        // Exactly the bytes given: the decoder must not read past them.
        std::vector<std::uint8_t> exact(data + 1, data + size);
        CK40_ImageData record;
        record.DecodeSmallRecord(exact.data(), exact.size());
        CK40_ImageData header;
        header.DecodeSmallRecord(exact.data(), exact.size(), true);
        break;
    }
    case 'S': {
        CSourceInfo source;
        source.ReadFromStream(&stream);
        CSourceInfo copied(source);
        break;
    }
    default: {
        CBitMap32Buffer bitmap(64, 64);
        bitmap.ReadFromStream(&stream);
        bitmap.AnyBitInRect(0, 0, 64, 64);
        break;
    }
    }
}

std::string TempFile() {
    const char* folder = std::getenv("TMPDIR");
    return std::string(folder && *folder ? folder : "/tmp") + "/fuzz-rawfile-" + std::to_string(::getpid()) + ".ruv";
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > 0 && (data[0] == 'R' || data[0] == 'S' || data[0] == 'B' || data[0] == 'C')) {
        ReadRecords(data, size);
        return 0;
    }
    static const bool ready = [] {
        CFileSpec::SetWindowsSeparator();
        SetStreamFactory(new CStreamFactoryPC());
        return true;
    }();
    (void)ready;
    const std::string path = TempFile();
    if (size >= 5 && data[0] == 'G') {
        const std::uint32_t offset = data[1] | (data[2] << 8) | (data[3] << 16) | (std::uint32_t(data[4]) << 24);
        std::remove(path.c_str());
        CFileSpec spec;
        spec.SetName(path);
        {
            CRawImageFile raw(spec);
            raw.SetWidth(4);
            raw.SetHeight(4);
            raw.WriteCalibrationBlock(data + 5, offset, static_cast<std::uint32_t>(size - 5));
        }
        std::remove(path.c_str());
        return 0;
    }
    if (size >= 1 && data[0] == 'D') {
        // The rest as a writable raw file whose saved first directory is brought back.
        if (FILE* file = std::fopen(path.c_str(), "wb")) {
            std::fwrite(data + 1, 1, size - 1, file);
            std::fclose(file);
            CFileSpec spec;
            spec.SetName(path);
            CRawImageFile raw(spec);
            raw.RestoreFirstDirectory();
        }
        std::remove(path.c_str());
        return 0;
    }
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file)
        return 0;
    const bool recordFile = size > 0 && data[0] == 'F';
    if (recordFile)
        std::fwrite(data + 1, 1, size - 1, file);
    else
        std::fwrite(data, 1, size, file);
    std::fclose(file);
    CFileSpec spec;
    spec.SetName(path);
    spec.SetReadOnly(true);
    if (recordFile) {
        CRawImageFile raw(CFileSpec{});
        if (raw.OpenImageRecordFile(spec) == 0) {
            raw.GetSourceInfo();
            raw.GetApprovalLevel();
            std::uint32_t width = 0, height = 0;
            raw.GetOutputSize(&width, &height);
        }
    } else {
        CRawImageFile raw(spec);
        raw.Open(true);
        raw.LoadMetadata();
        raw.GetSettingCount();
        raw.GetCurrentSetting();
        raw.GetApprovalLevel();
        raw.IsRaw();
        raw.GetRawByteOrder();
        std::uint32_t width = 0, height = 0;
        raw.GetOutputSize(&width, &height);
        std::uint32_t count = 4096;
        std::vector<std::uint16_t> samples(count);
        raw.ReadRawData(samples.data(), &count);
        CBitMap32Buffer bitmap(100, 100);
        try {
            raw.ReadBurnoutBuffer(&bitmap);
        } catch (const std::exception&) {
        }
        std::unique_ptr<CBitMap32Buffer> owned;
        try {
            owned.reset(raw.ReadBurnoutBuffer(nullptr));
        } catch (const std::exception&) {
            // Older word-only bitmaps need a bitmap of their own.
        }
        std::vector<std::uint32_t> band(8 * 4);
        raw.ReadBurnoutRows(0, 8, 0, band.data(), 4);
        raw.Close();
    }
    std::remove(path.c_str());
    return 0;
}
