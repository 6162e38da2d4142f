// CKeyCoderPC: the key coder over an XML key document in the element vocabulary of the
// property-list format, made from a file (to read or to write), from a record inside a
// stream, in memory, or as a sub-coder over a nested dictionary.
//
// Documents are written as UTF-8 without a byte-order mark, one element per line, two
// blanks of indentation per level below the root; a document that begins with FF FE is
// read as UTF-16 little-endian. A coder opened for writing saves its file when it is
// deleted: the new document is written beside the file and renamed into place, and the
// previous content stays in the "-TEMP.xml" companion until the save has succeeded.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/KeyCoder.h"

class CStream;

class CKeyCoderPC : public CKeyCoder {
public:
    // With a path and readOnly: loads the file. With a path and not readOnly: prepares
    // the file for writing (an empty top-level dictionary; the old content is kept in
    // the companion). With an empty path: an in-memory document (prolog and the empty
    // skeleton). A failure is shown ("Loading XML file ..." or "Saving XML file ...");
    // the coder then has no document: reads give defaults and writes are ignored.
    CKeyCoderPC(const std::string& path, bool readOnly);
    // Decodes a document from `length` bytes of the stream; length 0 reads a 32-bit
    // length prefix first. Throws std::runtime_error ("... The file is somehow damaged.")
    // when the stream is empty or holds fewer bytes than the length announces.
    CKeyCoderPC(CStream* stream, int length);
    // A writing coder with a path saves its file here.
    ~CKeyCoderPC() override;

    void WriteLong(const std::string& key, long value) override;
    void WriteDouble(const std::string& key, double value) override;
    void WriteBool(const std::string& key, bool value) override;
    void WriteString(const std::string& key, const std::string& value) override;
    void WriteWString(const std::string& key, const std::u16string& value) override;
    void WriteObject(const std::string& key, CStreamable* object) override;
    void WriteData(const std::string& key, const void* bytes, int count) override;

    long ReadLong(const std::string& key) override;
    double ReadDouble(const std::string& key) override;
    bool ReadBool(const std::string& key) override;
    std::string ReadString(const std::string& key) override;
    std::u16string ReadWString(const std::string& key) override;
    void ReadObject(const std::string& key, CStreamable* object) override;
    // `size` comes in as the buffer's capacity and goes out as the full stored length,
    // also when only part of it fitted into the buffer.
    void ReadData(const std::string& key, void* buffer, int* size) override;
    bool HasKey(const std::string& key) override;

    bool WriteLongArray(const std::string& key, const long* values, int count) override;
    bool WriteDoubleArray(const std::string& key, const double* values, int count) override;
    bool WriteBoolArray(const std::string& key, const bool* values, int count) override;
    bool WriteStringArray(const std::string& key, const std::string* values, int count) override;
    bool WriteWStringArray(const std::string& key, const std::u16string* values, int count) override;
    bool WriteCStringArray(const std::string& key, const char* const* values, int count) override;
    bool ReadDoubleArray(const std::string& key, double* values, unsigned* count) override;
    void WriteObjectList(const std::string& key, CStreamable** objects, int count) override;
    bool ReadBoolArray(const std::string& key, bool* values, unsigned* count) override;
    bool ReadLongArray(const std::string& key, long* values, unsigned* count) override;
    bool ReadStringArray(const std::string& key, std::string* values, unsigned* count) override;
    bool ReadWStringArray(const std::string& key, std::u16string* values, unsigned* count) override;
    void ReadObjectList(const std::string& key, CStreamable** objects, unsigned* count) override;

    // Writes the document's UTF-8 bytes, after their 32-bit byte count when asked.
    // 0; -1 when the document text is empty; 0 and nothing written without a stream or
    // a document.
    std::int16_t WriteDocument(CStream* stream, bool withLength) override;
    // The document's length in UTF-16 code units plus 4.
    int GetDocumentLength() override;
    CKeyCoderPC* CreateSubCoder(const std::string& key) override;
    std::vector<std::string> GetKeys() override;

    // Whether the key is found; its value text goes to `value`.
    bool FindKeyValue(const std::string& key, std::string& value);

    bool IsReadOnly() const { return m_readOnly; }
    const std::string& GetFilePath() const { return m_sXMLFilePath; }
    // The document as it would be written (UTF-8).
    std::string GetDocumentText() const;

    // The process-wide trace of key reads and writes into "xmllog.txt" in the log folder.
    static void SetTraceEnabled(bool enabled);
    static bool IsTraceEnabled();

private:
    class CXMarkup;
    struct SPosition;

    // Sub-coder: a copy of the source document positioned at `position`.
    CKeyCoderPC(const CKeyCoderPC& source, const SPosition& position);

    bool LoadKeyFile(const std::string& path);
    bool LoadDocumentFile();
    bool ParseLoadedDocument();
    bool PrepareKeyFileForWriting(const std::string& path);
    // The preparation's steps, run inside the handler of its exceptions.
    bool PrepareKeyFile(const std::string& path);
    bool SaveKeyFileOnClose();
    bool CreateDocumentSkeleton();
    void DecodeFromStream(CStream* stream, int length);

    void WriteKeyEntry(const std::string& type, const std::string& key, const std::string& value);
    bool ReadKeyEntry(const std::string& key, std::string& value);
    void ResetForRead();
    void CollectArrayElements(const std::string& key, std::vector<SPosition>& positions);
    // The positions of the array's elements for a two-call read (cached between the calls).
    const std::vector<SPosition>& ArrayPositions(const std::string& key, bool filling,
                                                 std::vector<SPosition>& scratch, bool& usedCache);
    template <typename T, typename Convert>
    bool ReadArray(const std::string& key, T* values, unsigned* count, Convert convert);
    template <typename T, typename Format>
    bool WriteArray(const std::string& key, const T* values, int count, Format format);

    bool m_readOnly = false;
    bool m_booleanElements = true;
    std::string m_sXMLFilePath;
    std::unique_ptr<CXMarkup> m_document;
    std::unique_ptr<std::vector<SPosition>> m_cachedPositions;
    std::string m_cachedKey;
    bool m_cacheInUse = false;
};

// The `real` text of a double: six significant digits, fixed notation for decimal
// exponents from -4 to 5, otherwise scientific with a sign and at least three exponent
// digits ("1.5e+006"); trailing zeros dropped; always a full stop.
std::string FormatKeyCoderReal(double value);
