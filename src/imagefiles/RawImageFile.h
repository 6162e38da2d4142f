// CRawImageFile: the program's own file for unprocessed scans and camera captures (raw
// scan file "ruv", camera raw file "ruvr"). On disk a TIFF file edited in place through
// CImageFileDirectory; beside the main image its first directory carries the program's
// records in private BYTE entries: the image settings (binary and keyed form), the source
// record, the burnout bitmap, the raw sensor samples and the camera back's data block.
//
// Every operation opens the file itself when it is closed and closes it again on return
// (CTempOpen: read-only for reading, writable for writing); a caller that opens the file
// first keeps it open across several operations and decides when the directory tree is
// written back. Results are 0 for success and -1 for failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/DateTime.h"
#include "core/FileSpec.h"
#include "imagefiles/IPTCHandler.h"
#include "imagefiles/StitchParams.h"

class CBitMap32Buffer;
class CColorManager;
class CImageCorrection;
class CImageData;
class CK40_ImageData;
class CProgress;
class CImageDescription;
class CImageFileDirectory;
class CImageSetting;
class CLensInfo;
class CSourceInfo;
class CStream;

class CRawImageFile {
public:
    // File kinds.
    enum EFileKind : std::int16_t { eRawFile = 0, eDngFile = 1, eCardRecord = 2, eImageRecordFile = 3 };
    // The creator code of files without a TIFF container ('Calv') and their type ('RAW0').
    static constexpr std::uint32_t kRecordCreator = 0x43616C76;
    static constexpr std::uint32_t kRecordType = 0x52415730;

    class CTempOpen {
    public:
        CTempOpen(CRawImageFile* file, bool readOnly);
        CTempOpen(const CTempOpen&) = delete;
        CTempOpen& operator=(const CTempOpen&) = delete;
        virtual ~CTempOpen();
        // The result of the opening this guard made (0 when the file was already open).
        std::int16_t GetResult() const { return m_result; }
        // Closes the file now when this guard opened it, so that a writer learns whether the
        // write-back worked: the file's close result (-1 when the directory tree could not be
        // written), 0 when the guard had not opened it.
        std::int16_t Close();

    private:
        CRawImageFile* m_file;
        bool m_opened = false;
        std::int16_t m_result = 0;
    };

    CRawImageFile();
    // Reads the file's header values, sizes, IPTC block and source record; leaves it closed.
    explicit CRawImageFile(const CFileSpec& spec);
    // The same with leaveOpen set leaves the file open read-only, so that a reader going on
    // at once (the folder and thumbnail readers) opens it once; Close or the destructor
    // closes it.
    CRawImageFile(const CFileSpec& spec, bool leaveOpen);
    // A camera card record (kind 2); the object takes the record over.
    explicit CRawImageFile(CK40_ImageData* record);
    CRawImageFile(const CRawImageFile&) = delete;
    CRawImageFile& operator=(const CRawImageFile&) = delete;
    virtual ~CRawImageFile();

    // --- opening and saving ---
    std::int16_t Open(bool readOnly);
    // Writes a writable opening's changed directories back. -1 when that fails.
    std::int16_t Close();
    bool IsOpen() const { return m_directory != nullptr; }
    // Settings list (when loaded), IPTC block and the main image's entries. -1 when the
    // file cannot be opened, is no TIFF file, or a record cannot be written.
    std::int16_t Save();
    std::int16_t LoadMetadata();
    CFileSpec GetFileSpec() const { return m_fileSpec; }
    void GetFileSpec(CFileSpec& spec) const { spec = m_fileSpec; }
    // The file was renamed on disk: an open file is closed and the cached thumbnail dropped,
    // then the record names it from now on.
    void SetFileSpec(const CFileSpec& spec);
    // A new file being written under a temporary name beside its own, until it is put in
    // place: its stream is opened there while the record keeps its own name (for its texts,
    // its clone and its list entry). An empty file spec ends that (the file is closed).
    void SetWrittenAt(const CFileSpec& spec);

    // --- settings ---
    int GetSettingCount();
    CImageSetting* GetSetting(int index);
    CImageSetting* GetCurrentSetting();
    std::int32_t GetCurrentSettingIndex();
    void SetCurrentSetting(std::int32_t index);
    std::int16_t AddSetting(CImageSetting* setting);
    void ReplaceSetting(int index, CImageSetting* setting);
    bool DeleteSetting(int index);
    std::string MakeUniqueSettingName(const std::string& name);
    std::int16_t LoadSettings();
    std::int16_t WriteSettings();
    void ClearSettings();

    // --- source record and approval ---
    CSourceInfo* GetSourceInfo();
    bool ReadSourceInfo();
    std::int16_t WriteSourceInfo(const CSourceInfo* record = nullptr);
    CSourceInfo* SetSourceInfo(const CSourceInfo* record);
    std::int16_t GetApprovalLevel();
    std::int16_t SetApprovalLevel(std::int16_t level);
    bool GetApprovalFlag();
    std::int16_t SetApprovalFlag(bool flag);
    std::int16_t LoadApprovalFlag();

    // --- IPTC and dates ---
    void ReadIPTC();
    // -1 when the file cannot be written or its directories could not be written back.
    std::int16_t WriteIPTC();
    CTagIPTC GetIPTCValue(std::uint8_t dataset, int index) const;
    const CIPTCHandler& GetIPTCHandler() const { return m_iptc; }
    void SetIPTCValue(const CTagIPTC& dataset);
    // Removes every dataset of the number from the list (the file changes on the next save).
    void RemoveIPTCValues(std::uint8_t dataset);
    bool HasKeywords() const;
    CDateTime GetModificationTime() const { return m_modificationTime; }
    CDateTime GetCreationTime() const { return m_creationTime; }
    void SetModificationTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time);
    void SetCreationTime(std::uint8_t flag, std::uint32_t date, std::uint32_t time);
    void SetModificationTime(const CDateTime& time) { m_modificationTime = time; }
    void SetCreationTime(const CDateTime& time) { m_creationTime = time; }
    std::int32_t GetCaptureInfoRevision();
    // Fills the lens information from a private copy of the file's source record (loaded
    // when it is not yet) for the colour temperature.
    void GetLensInfo(CLensInfo* info, int kelvin);
    std::int32_t GetCaptureMode();
    void GetWhiteBalanceGains(float gains[3]);

    // --- data entries ---
    // Without a bitmap a new one is made for the binary form (the caller owns it). The older
    // word-only form needs a bitmap and throws std::runtime_error without one.
    CBitMap32Buffer* ReadBurnoutBuffer(CBitMap32Buffer* bitmap);
    // Rows firstRow..endRow-1, wordsPerRow words each from the column firstColumn on, into
    // the caller's words; zeroed and false without a burnout bitmap.
    bool ReadBurnoutRows(int firstRow, int endRow, int firstColumn, std::uint32_t* words, int wordsPerRow);
    std::int16_t WriteBurnoutBuffer(CBitMap32Buffer* bitmap);
    // Without a buffer `count` becomes the stored sample count; otherwise at most `count`
    // samples are read in the machine's order. Returns the samples read.
    std::uint32_t ReadRawData(std::uint16_t* buffer, std::uint32_t* count);
    std::int16_t WriteRawData(std::uint16_t* samples, std::uint32_t count);
    // The stream at the new entry's data, valid while the file stays open; null on failure.
    CStream* CreateRawData(std::uint32_t count);
    // True when the stored samples are in the opposite of the machine's byte order.
    bool GetRawByteOrder();
    std::int16_t WriteCameraData(std::uint8_t* block, std::uint32_t gainOffset, std::uint32_t size);

    // --- image data ---
    CStream* CreateImageData(std::uint32_t byteSize);
    bool SetupImageDirectory(std::uint32_t width, std::uint32_t height);
    std::int16_t WriteImageLines(const void* bytes, std::uint32_t size, bool first);
    CStream* GetImageDataStream();

    // --- previews and thumbnails (RawImageFilePreview.cpp) ---
    // The largest thumbnail side, and the bytes of a thumbnail buffer (300 x 300 RGB).
    static constexpr std::uint32_t kThumbnailSide = 300;
    static constexpr std::uint32_t kThumbnailBufferBytes = kThumbnailSide * kThumbnailSide * 3;
    // Target 0: the 8-bit preview in the second directory (the thumbnail is rebuilt from
    // the same samples); target 1: the 16-bit preview in the third. Samples are 3 x width x
    // height 14-bit values; store14 keeps them as 14-bit values, marked by entry 340.
    std::int16_t WritePreviewImage(int target, const std::uint16_t* samples, std::uint32_t width,
                                   std::uint32_t height, bool store14);
    // The same from 16-bit samples, shifted down to 14 bits first.
    std::int16_t WritePreviewImage16(int target, const std::uint16_t* samples, std::uint32_t width,
                                     std::uint32_t height);
    // The 16-bit preview as 14-bit values; width and height come in as the largest size the
    // caller accepts (-1, nothing changed, for a larger preview). Without a buffer only the
    // size and the mark are delivered.
    std::int16_t ReadPreviewImage16(std::uint16_t* buffer, std::uint32_t* width, std::uint32_t* height,
                                    bool* stored14);
    std::int16_t WritePreviewRGB8(const std::uint8_t* rows, std::uint32_t stride, std::uint32_t width,
                                  std::uint32_t height);
    // A version-3 thumbnail record of 8-bit RGB pixels.
    std::int16_t WriteTagData(std::uint32_t width, std::uint32_t height, const std::uint8_t* pixels);
    // The stored thumbnail into a buffer of kThumbnailBufferBytes: 1 from a camera card
    // record, 0 from the file, -1 when there is none or the record is damaged.
    std::int16_t ReadThumbnail(std::uint32_t* width, std::uint32_t* height, std::uint8_t* buffer);
    // The thumbnail as the browsers show it, into a buffer of kThumbnailBufferBytes. With
    // fromCache set on entry only the thumbnail cache is asked (-2 when it cannot serve).
    std::int16_t GetThumbnailPixels(std::int32_t* width, std::int32_t* height, std::uint8_t* buffer,
                                    bool* fromCache, CColorManager* colorManager);
    // Rotation of the description, and for thumbnails below version 3 the corrections, on
    // 8-bit pixels in place.
    void ApplySettingToThumbnail(std::uint8_t* pixels, CColorManager* colorManager, std::int32_t* width,
                                 std::int32_t* height, CImageDescription* description, CImageCorrection* correction);
    std::string GetCacheKey() const;
    bool IsThumbnailCached() const;
    void InvalidateCachedThumbnail();
    void AllocThumbnailBuffer();
    std::int16_t GetThumbnailVersion() const { return m_thumbnailVersion; }
    // Develops the 16-bit preview with a setting into the 8-bit preview and the thumbnail;
    // the context lends its colour manager and takes the description for the call.
    void RenderPreview(CImageDescription* description, CImageData* context, CImageCorrection* correction,
                       bool buildTables);
    // Camera captures 1000 pixels wide or more: the 16-bit preview becomes the main image.
    std::int16_t ReplaceMainImageWithPreview();
    std::int16_t CompactFile();

    // --- repair (RawImageFileRepair.cpp) ---
    // Mends a camera capture whose 8-bit preview another program wrote over (after asking),
    // and renews a 16-bit preview that is unmarked, too wide or stitch-stale.
    std::int16_t RepairDamagedFile(void* renderContext);

    // --- DNG export ---
    // Writes the capture as a DNG: the file's preview as the main image and the cropped raw
    // samples in a sub-directory. 0 on success; -1 when the file has no preview directory, is
    // no camera capture, or the raw image could not be written whole.
    static std::int16_t ExportDNG(CProgress* progress, CRawImageFile* raw, CFileSpec target);
    // For a camera capture, writes what is known of how it was taken as EXIF entries into the
    // target directory. Returns 0.
    std::int16_t ExportMetadata(CImageFileDirectory* target);

    // --- state an image list keeps on its records ---
    bool IsSelected() const { return m_selected; }
    void SetSelected(bool selected) { m_selected = selected; }
    // Set when a folder read found the file again unchanged.
    bool IsPresent() const { return m_present; }
    void SetPresent(bool present) { m_present = present; }
    // Set while a thumbnail read of the file is queued.
    bool IsThumbnailRequested() const { return m_thumbnailRequested; }
    void SetThumbnailRequested(bool requested) { m_thumbnailRequested = requested; }
    // Set when a setting was added to the record.
    bool IsModified() const { return m_modified; }
    void SetModified(bool modified) { m_modified = modified; }

    // --- queries ---
    bool IsRaw();
    bool IsSmallRawImage();
    void GetImageSize(std::uint32_t* width, std::uint32_t* height);
    void GetOutputSize(std::uint32_t* width, std::uint32_t* height);
    std::uint32_t GetWidth() const { return m_width; }
    std::uint32_t GetHeight() const { return m_height; }
    void SetWidth(std::uint32_t width) { m_width = width; }
    void SetHeight(std::uint32_t height) { m_height = height; }
    std::int32_t GetImageKind() const { return m_imageKind; }
    int GetShotModeIndex() const { return m_shotCount == 4 ? 1 : m_shotCount == 16 ? 2 : 0; }
    std::int16_t GetFileKind() const { return m_fileKind; }
    const std::string& GetBaseName();
    double EstimateOutputSize(CImageDescription* description, int colorMode);
    bool MatchesText(const std::string& text);
    std::int32_t GetCaptureIdentity() const { return m_captureIdentity; }
    std::uint32_t GetShotValue() const { return m_shotValue; }
    std::uint32_t GetBackSerial() const { return m_backSerial; }
    // The card identity of the shot the file was loaded from.
    void SetShotIds(std::uint32_t backSerial, std::uint32_t shotValue) {
        m_backSerial = backSerial;
        m_shotValue = shotValue;
    }
    std::int16_t GetShotCount() const { return m_shotCount; }
    std::uint32_t GetResolution() const { return m_resolution; }
    int GetColorMode() const { return m_colorMode; }
    // The colour mode the main image is saved with (a full image replacing a capture's preview).
    void SetColorMode(int mode) { m_colorMode = mode; }
    bool HasExtraSamples() const { return m_hasExtraSamples; }
    CImageFileDirectory* GetDirectory() const { return m_directory.get(); }
    CStream* GetStream() const { return m_stream.get(); }
    StitchState& GetStitchState() { return m_stitch; }

    // A file holding one card record (kind 3): seven 32-bit header values, the fifth the
    // record's size, and the record at offset 64. -1 when the file cannot be opened or is
    // shorter than the record it announces, -2 when the record does not decode.
    std::int16_t OpenImageRecordFile(const CFileSpec& spec);
    // Kind 3 with a card record and ".ibi" in the name.
    bool IsImageRecordFile() const;
    const CK40_ImageData* GetCardRecord() const { return m_cardRecord.get(); }
    bool IsRawDataLocated() const { return m_rawDataLocated; }
    // A camera capture of one shot of this size.
    void SetCaptureSize(std::uint32_t width, std::uint32_t height);
    // The image size and the raw (capture) size, both width x height; the kind, the shot
    // count and the capture identity stay as the source record gave them.
    void SetImageSize(std::uint32_t width, std::uint32_t height);

    // ---- The first directory's backup (RawImageFileBackup.cpp) ----
    // Private entry 46280 (bytes) keeps a copy of the main image as the first directory held
    // it: "FDB1", then width, height, colour mode and the pixel byte count (32-bit, little
    // endian) and the pixel bytes of every strip in order. Saving replaces an older copy;
    // restoring writes the copy back as the main image into new space (a camera capture's
    // main image shares its strips with its preview, which stays as it is). 0, or -1 when
    // the file cannot be written, the main image is too large (over 1 GiB) or, for a
    // restore, the copy is missing or damaged (the file is then left as it was).
    static constexpr std::uint16_t kTagFirstDirectoryBackup = 46280;
    std::int16_t SaveFirstDirectory();
    std::int16_t RestoreFirstDirectory();

    // ---- The shot's calibration block (RawImageFileCalibrationBlock.cpp) ----
    // The header and embedded calibration block of the shot file a capture was made from,
    // kept in private entry 50459 (bytes). With a calibration offset whose block is a "GAIN"
    // block of version 11 to 49 ending inside the data and no shorter than its 512-byte head,
    // the data are cut after that block and the block's size word (at its byte 4) is set to
    // its total. 0, or -1.
    static constexpr std::uint16_t kTagCalibrationBlock = 50459;
    std::int16_t WriteCalibrationBlock(const std::uint8_t* data, std::uint32_t calibrationOffset,
                                       std::uint32_t length);

private:
    void SetDefaults();
    // Kinds 2 and 3: the file's values and a new source record from the card record.
    void InitFromImageRecord();
    // DNG files: the capture values of the file's header.
    void ReadDngHeader();
    // The stream at an entry's payload of the first directory when it has more than 4
    // bytes at a non-zero offset inside the file; else null (the entry counts as absent).
    CStream* FindPayload(std::uint16_t tag, std::uint32_t* size);
    // The open directory can be written into: a valid TIFF file, or an empty new one.
    bool IsWritable();
    void TakeValuesFromSource();
    void DropCachedThumbnail();

    StitchState m_stitch;
    CFileSpec m_fileSpec;
    CFileSpec m_writtenAt;
    std::unique_ptr<CK40_ImageData> m_cardRecord;
    std::uint32_t m_recordHeader[7] = {};
    // A DNG file whose raw samples the header reader found inside the file.
    bool m_rawDataLocated = false;
    std::unique_ptr<CStream> m_stream;
    std::unique_ptr<CImageFileDirectory> m_directory;
    std::vector<CImageSetting*> m_settings;
    std::int32_t m_currentSetting = 0;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::uint32_t m_resolution = 72;
    int m_colorMode = 1;
    bool m_settingsLoaded = false;
    bool m_thumbnailState = false;
    bool m_approvalFlagLoaded = false;
    CDateTime m_modificationTime;
    CDateTime m_creationTime;
    CIPTCHandler m_iptc;
    std::int32_t m_imageKind = 2;
    std::int32_t m_captureIdentity = 0;
    std::uint32_t m_shotValue = 0;
    std::uint32_t m_backSerial = 0;
    std::int16_t m_shotCount = 0;
    std::uint32_t m_captureWidth = 0;
    std::uint32_t m_captureHeight = 0;
    bool m_approvalFlag = false;
    std::int16_t m_fileKind = eRawFile;
    std::unique_ptr<CSourceInfo> m_sourceInfo;
    bool m_hasExtraSamples = false;
    std::int16_t m_thumbnailVersion = 0;
    std::int16_t m_approvalLevel = 1;
    std::vector<std::uint8_t> m_memoryThumbnail;
    CStream* m_imageDataStream = nullptr;
    std::string m_baseName;
    bool m_thumbnailFromCache = false;
    // The current opening found an empty file: it may become a new TIFF file.
    bool m_openedEmpty = false;
    bool m_selected = false;
    bool m_present = false;
    bool m_thumbnailRequested = false;
    bool m_modified = false;
};
