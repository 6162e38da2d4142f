// CImageFileDirectory: the program's own TIFF container layer. One object is one IFD and
// owns everything reached from it (its chain successor, its SubIFDs, its EXIF or
// maker-note directory). It reads the tree of a TIFF file from a stream, keeps every entry
// as a CTag, and writes changed directories back into the same stream in place: unchanged
// data stay where they are, new or resized data go into the first free gap (or after the
// last used byte), and the pointers that lead to a moved directory are patched where they
// lie. Compact closes large gaps and truncates the file.
//
// Directories of the main chain and SubIFDs are image directories: they also keep the
// attributes of one strip-organised image and rebuild the baseline tags from them when
// written (ImageFileDirectoryImage.cpp).
//
// Everything read from the file is checked against the stream's length before it is read
// or allocated; an offset that leads back to a directory already read is refused.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "tiff/Tag.h"

class CReadOnlyFileMap;
class CStream;

class CImageFileDirectory {
public:
    // Numbers that AllocateSpace takes besides entry numbers.
    static constexpr std::uint16_t kSpaceIFD = 1;
    static constexpr std::uint16_t kSpaceStrip = 2;
    // Directories with more entries than this are not read.
    static constexpr std::uint32_t kMaxEntries = 3000;
    // Gaps below this size are left alone by Compact and GetPackedLength.
    static constexpr std::uint32_t kCompactGap = 256;

    // An empty directory over the stream; with `read`, the stream's TIFF tree is read, and
    // when its first IFD is not valid the directory is empty again (see IsValid).
    explicit CImageFileDirectory(CStream* stream = nullptr, bool read = false);
    // A directory for an RGB 16-bit image of that size at 72 pixels per inch, written at once.
    CImageFileDirectory(CStream* stream, std::uint32_t length, std::uint32_t width);
    // A directory receiving a copy of the source's image (pixel data copied), written at once.
    CImageFileDirectory(CStream* stream, CImageFileDirectory* source);
    CImageFileDirectory(const CImageFileDirectory&) = delete;
    CImageFileDirectory& operator=(const CImageFileDirectory&) = delete;
    virtual ~CImageFileDirectory();

    // --- the tree ---
    // Reads header and tree; the first IFD's offset when it is valid, else 0.
    std::uint32_t ReadDirectory(CStream* stream);
    bool IsValid() const { return m_valid; }
    int GetDepth() const;
    CImageFileDirectory* AppendDirectory();
    CImageFileDirectory* AddSubIFD();
    CImageFileDirectory* CreateExifDirectory();
    CImageFileDirectory* GetSubIFD(int index) const;
    int GetSubIFDCount() const { return static_cast<int>(m_subIFDs.size()); }
    int GetSubIFDIndex() const { return m_subIFDIndex; }
    CImageFileDirectory* GetNext() const { return m_next.get(); }
    CImageFileDirectory* GetParent() const { return m_parent; }
    CImageFileDirectory* GetChild() const { return m_child.get(); }
    std::uint16_t GetChildTag() const { return m_childTag; }
    CStream* GetStream() const { return m_stream; }
    std::uint32_t GetOffset() const { return m_offset; }
    std::uint32_t GetNextOffsetRead() const { return m_nextOffsetRead; }
    bool IsModified() const { return m_modified; }
    bool IsMainChain() const { return m_mainChain; }
    bool IsImageDirectory() const { return m_imageDirectory; }

    // --- entries ---
    CTag* FindTag(std::uint16_t number) const;
    std::uint32_t GetTagCount(std::uint16_t number) const;
    std::uint16_t GetTagType(std::uint16_t number) const;
    std::uint64_t GetTagByteSize(std::uint16_t number) const;
    int GetTagIndex(std::uint16_t number) const;
    int GetTagListSize() const { return static_cast<int>(m_tags.size()); }
    const CTag* GetTagAt(int index) const { return m_tags[static_cast<size_t>(index)].get(); }
    // Stores the entry's byte size (when asked) and, for data out of line at a non-zero
    // offset, returns the stream positioned there; else null.
    CStream* GetTagData(std::uint16_t number, std::uint64_t* byteSize);
    // Reserves space for data of more than 4 bytes (the file grows to cover all of it),
    // replaces the entry and returns the stream positioned there for the caller to write the
    // data; null when they fit inline.
    CStream* CreateTag(std::uint16_t number, std::uint32_t count, std::uint16_t type);
    // Takes the entry, replacing one of the same number.
    void AddTag(std::unique_ptr<CTag> tag);
    CTag* AddEmptyTag(std::uint16_t number, std::uint16_t type, std::uint32_t count);
    void RemoveTag(std::uint16_t number);
    // An entry whose data fit in 4 bytes, taken from one 32-bit value; -1 when they do not.
    int SetInlineTag(std::uint16_t number, std::uint16_t type, std::uint32_t count, std::uint32_t value);
    // An entry with values from an array of 16-bit (types 3, 8), 32-bit (4, 9, 11), double
    // (5, 10, 12) or byte (1, 2, 6, 7) elements; data of more than 4 bytes are written at once.
    bool SetTagValues(std::uint16_t number, std::uint32_t count, std::uint16_t type, const void* values);
    // An ASCII entry of the text and its terminating NUL.
    bool SetStringTag(std::uint16_t number, const std::string& text);
    // The entry's values as 32-bit integers (RATIONALs as numerator, denominator); false,
    // and nothing, when the data do not lie inside the stream.
    bool ReadValues(const CTag& tag, std::vector<std::uint32_t>& values);
    // The entry's data bytes; false when they do not lie inside the stream.
    bool ReadBytes(const CTag& tag, std::vector<std::uint8_t>& bytes);

    // --- writing and maintenance ---
    bool Write();
    bool WriteTree();
    bool WriteAll();
    // Where `size` bytes for the data of entry `number` (or kSpaceIFD, kSpaceStrip) go; 0 for
    // sizes below 5, or when no place below 2 GiB is left.
    std::uint32_t AllocateSpace(std::uint16_t number, std::uint64_t size);
    // Moves everything after the first gap of kCompactGap bytes or more down, truncates the
    // file after the last used byte; the new length when anything moved, else 0.
    std::uint32_t Compact();
    std::uint32_t GetPackedLength();
    // One used stretch of the file: an out-of-line entry value, a directory or a strip.
    struct SUsedRegion {
        std::uint32_t offset = 0;
        std::uint64_t size = 0;
        const CImageFileDirectory* directory = nullptr;
        bool strip = false;
        bool directoryItself = false;
        std::uint16_t tag = 0; // the entry number of a value region
    };
    // Every used region of the whole tree, in the order of their offsets.
    std::vector<SUsedRegion> GetUsedRegions();

    // --- the image (image directories) ---
    bool InitImage(std::uint32_t length, std::uint32_t width, std::uint16_t resolutionUnit, int colorMode,
                   std::uint16_t resolution);
    bool CopyImageFrom(CImageFileDirectory* source, bool shareStrips);
    void SetImageWidth(std::uint32_t width);
    void SetImageLength(std::uint32_t length);
    void SetResolutionUnit(std::uint16_t unit);
    void SetReducedResolution();
    void SetColourMode(int mode, std::uint16_t photometric);
    void SetResolution(std::uint16_t resolution);
    void SetStripCount(std::uint32_t count);
    void RemoveStrips();
    // Gets the single strip ready for `byteSize` bytes and returns the stream positioned
    // there; null for 0 bytes.
    CStream* PrepareImageData(std::uint32_t byteSize);
    CStream* GetFirstStrip(std::uint32_t* byteCount);
    // One row of an 8- or 16-bit image as 14-bit samples, from `firstColumn` on.
    bool ReadLine(std::uint32_t row, std::uint16_t* output, std::uint32_t firstColumn);
    // From now on ReadLine takes the rows from a mapping of the stream's file where the
    // stream lends one (see CStream::MapForReading): no stream operation for each row, and so
    // no wait behind the file streams' lock while another stream writes. False when the
    // stream lends none (the rows are read through it as before).
    bool MapLinesForReading();
    // The Make entry: -1 when absent; otherwise type and count and, with a buffer of 256
    // bytes, its values (see the source); returns the number of values delivered.
    int GetMake(std::uint32_t* count, std::uint16_t* type, void* buffer);
    // Entry 274 with inline data: count, type and the 4 value bytes, and 0; else -1.
    int GetOrientation(std::uint32_t* count, std::uint16_t* type, std::uint8_t* value);

    std::uint32_t GetImageWidth() const { return m_width; }
    std::uint32_t GetImageLength() const { return m_length; }
    int GetColourMode() const { return m_colorMode; }
    std::uint16_t GetBitsPerSample() const { return m_bitsPerSample; }
    std::uint16_t GetSamplesPerPixel() const { return m_samplesPerPixel; }
    std::uint16_t GetPhotometric() const { return m_photometric; }
    std::int16_t GetCompression() const { return m_compression; }
    std::uint16_t GetResolutionUnit() const { return m_resolutionUnit; }
    std::uint32_t GetRowsPerStrip() const { return m_rowsPerStrip; }
    std::uint32_t GetNewSubfileType() const { return m_newSubfileType; }
    std::uint32_t GetBytesPerLine() const { return m_bytesPerLine; }
    std::uint32_t GetStripCount() const { return static_cast<std::uint32_t>(m_stripOffsets.size()); }
    std::uint32_t GetStripOffset(std::uint32_t i) const;
    std::uint32_t GetStripByteCount(std::uint32_t i) const;
    double GetXResolution() const;
    double GetYResolution() const;
    const std::string& GetImageDescription() const { return m_imageDescription; }
    const std::string& GetMakeText() const { return m_make; }
    const std::string& GetModel() const { return m_model; }

private:
    enum class EReachedBy { eMainChain, eSubIFDList, eChildEntry };
    struct Region;
    struct ReadContext;

    void Reset();
    CImageFileDirectory* GetRoot();
    std::int64_t GetStreamLimit() const;
    bool FitsInStream(std::uint64_t offset, std::uint64_t size) const;
    // Seeks for a write, first extending a stream that ends before `end`.
    void SeekForWrite(std::uint32_t position, std::uint64_t end);
    void InsertTag(std::unique_ptr<CTag> tag);
    CTag* AddInlineTag(std::uint16_t number, std::uint16_t type, std::uint32_t value);
    // Where an entry's 4 value bytes lie in the file.
    std::uint32_t GetValuePosition(const CTag& tag) const;

    // Reading: one IFD with what lies below it, then the chain after it.
    bool ReadTree(std::uint32_t offset, CImageFileDirectory* parent, EReachedBy way, ReadContext& context);
    bool ReadIFD(std::uint32_t offset, CImageFileDirectory* parent, EReachedBy way, ReadContext& context);

    // Space.
    void CollectRegions(std::vector<Region>& regions, int depth);
    std::vector<Region> GetSortedRegions();

    // Writing.
    bool PlaceDirectory();
    void LinkFromParent();
    void UpdateSubIFDList();
    void UpdateChildPointer();
    void WriteOwnedData();
    // Fixes what points to a region moved from `old` to `new`; returns where the new
    // offset goes in the file (0 for none).
    std::uint32_t MoveRegion(const Region& region, std::uint32_t newOffset);

    // The image layer.
    void ResetImage();
    bool ParseImageTags();
    bool BuildImageTags();
    std::uint64_t GetComputedStripSize() const;

    CStream* m_stream = nullptr;
    std::uint32_t m_offset = 0;
    std::uint32_t m_nextOffsetRead = 0;
    std::unique_ptr<CImageFileDirectory> m_next;
    CImageFileDirectory* m_parent = nullptr;
    std::unique_ptr<CImageFileDirectory> m_child;
    std::uint16_t m_childTag = 0;
    std::vector<std::unique_ptr<CTag>> m_tags;
    std::uint16_t m_storedEntryCount = 0;
    std::vector<std::unique_ptr<CImageFileDirectory>> m_subIFDs;
    std::int16_t m_subIFDIndex = -1;
    bool m_mainChain = true;
    bool m_imageDirectory = true;
    bool m_modified = false;
    bool m_valid = false;
    bool m_lastWriteResult = false;
    bool m_writing = false;

    // Image attributes.
    std::uint32_t m_newSubfileType = 0;
    std::uint16_t m_bitsPerSample = 0;
    std::vector<std::uint16_t> m_bitsPerSampleValues;
    std::int16_t m_compression = 1;
    std::string m_imageDescription;
    std::string m_make;
    std::string m_model;
    std::uint32_t m_length = 0;
    int m_colorMode = -1;
    std::uint32_t m_width = 0;
    std::uint16_t m_photometric = 0;
    std::uint16_t m_resolutionUnit = 0;
    std::uint32_t m_rowsPerStrip = 0;
    std::uint16_t m_samplesPerPixel = 0;
    std::vector<std::uint32_t> m_stripByteCounts;
    std::vector<std::uint32_t> m_stripOffsets;
    bool m_hasXResolution = false;
    bool m_hasYResolution = false;
    std::uint32_t m_xResolution[2] = {0, 0};
    std::uint32_t m_yResolution[2] = {0, 0};
    std::uint32_t m_bytesPerLine = 0;
    std::vector<std::uint8_t> m_lineBuffer;
    std::shared_ptr<const CReadOnlyFileMap> m_lineMap;
};
