// CFileSpec: names of files and folders, their keyed form and their identity.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoder.h"
#include "platform/StringConversions.h"
#include "tables/CoreRecordKeys.h"

namespace {

// The host file system's separator, which start-up makes the process-wide one.
constexpr char kHostSeparator = '/';

// The text up to its first NUL (the fields are C texts), cut to at most maxBytes bytes
// without splitting a UTF-8 character.
std::string CutText(const std::string& text, std::size_t maxBytes) {
    return CutUtf8(text.substr(0, text.find('\0')), maxBytes);
}

// Lower-cases A to Z only, as the C library does in its default locale; other bytes,
// including those of multi-byte UTF-8 characters, stay as they are.
unsigned char FoldByte(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte >= 'A' && byte <= 'Z') ? static_cast<unsigned char>(byte + ('a' - 'A')) : byte;
}

// Byte-wise comparison of the folded texts as unsigned values: <0, 0 or >0.
int CompareFolded(const std::string& a, const std::string& b) {
    const std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        const unsigned char fa = FoldByte(a[i]);
        const unsigned char fb = FoldByte(b[i]);
        if (fa != fb) {
            return fa < fb ? -1 : 1;
        }
    }
    if (a.size() == b.size()) {
        return 0;
    }
    return a.size() < b.size() ? -1 : 1;
}

} // namespace

CFileSpec::CFileSpec() {
    m_storedVersion = 0;
    Clear();
}

CFileSpec::CFileSpec(const std::string& name, std::int16_t vRefNum, std::int32_t parID)
    : m_vRefNum(vRefNum), m_parID(parID), m_name(CutText(name, kNameCapacity)) {}

CFileSpec::CFileSpec(const std::u16string& name, std::int16_t vRefNum, std::int32_t parID, bool readOnly,
                     std::uint32_t creator, std::uint32_t type)
    : m_readOnly(readOnly), m_vRefNum(vRefNum), m_parID(parID), m_name(CutText(WStringToUtf8(name), kNameCapacity)),
      m_creator(creator), m_type(type) {}

int CFileSpec::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    coder->WriteLong(kFileSpecVRefNumKey, m_vRefNum);
    coder->WriteLong(kFileSpecParIDKey, m_parID);
    coder->WriteString(kFileSpecNameKey, m_name);
    coder->WriteString(kFileSpecPathKey, m_path);
    coder->WriteBool(kFileSpecReadOnlyKey, m_readOnly);
    // The codes are stored as 32-bit signed numbers, as every long of the keyed form.
    coder->WriteLong(kFileSpecTypeKey, static_cast<std::int32_t>(m_type));
    coder->WriteLong(kFileSpecCreatorKey, static_cast<std::int32_t>(m_creator));
    return 0;
}

int CFileSpec::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey));
    m_vRefNum = static_cast<std::int16_t>(coder->ReadLong(kFileSpecVRefNumKey));
    m_parID = static_cast<std::int32_t>(coder->ReadLong(kFileSpecParIDKey));
    // The name and path go through their fixed-size fields (511 and 519 bytes and a zero).
    char name[kNameCapacity + 1];
    char path[kPathCapacity + 1];
    ReadStringInto(coder, kFileSpecNameKey, name, static_cast<int>(sizeof name));
    ReadStringInto(coder, kFileSpecPathKey, path, static_cast<int>(sizeof path));
    m_name = name;
    m_path = path;
    m_readOnly = coder->ReadBool(kFileSpecReadOnlyKey);
    m_type = static_cast<std::uint32_t>(coder->ReadLong(kFileSpecTypeKey));
    m_creator = static_cast<std::uint32_t>(coder->ReadLong(kFileSpecCreatorKey));
    return 0;
}

void CFileSpec::Clear() {
    m_name.clear();
    m_path.clear();
    m_vRefNum = 0;
    m_parID = 0;
    m_readOnly = false;
    m_creator = 0;
    m_type = 0;
}

void CFileSpec::SetName(const std::string& name) {
    m_name = CutText(name, kMaxNameLength - 1);
}

void CFileSpec::SetPath(const std::string& path) {
    m_path = CutText(path, kMaxPathLength - 1);
}

void CFileSpec::AppendToName(const std::string& component) {
    const std::string piece = CutText(component, kNameCapacity);
    if (piece.empty()) {
        return;
    }
    const char separator = GetFileSpecSeparator();
    std::string name = m_name;
    // With ':' even an empty name gets the separator first: a leading ':' marks a
    // relative path there.
    if ((!name.empty() || separator == ':') && (name.empty() || name.back() != separator)) {
        name += separator;
    }
    name += piece;
    m_name = CutText(name, kNameCapacity);
}

std::string CFileSpec::GetFullPath() const {
    const char separator = GetFileSpecSeparator();
    std::string full = m_path;
    if (!full.empty() && full.back() != separator) {
        full += separator;
    }
    full += m_name;
    return full;
}

std::string CFileSpec::GetDisplayName(bool keepExtension) const {
    std::string display = m_name;
    if (!keepExtension && display.size() > 4 && display[display.size() - 4] == '.') {
        display.resize(display.size() - 4);
    }
    if (GetFileSpecSeparator() == ':') {
        const std::size_t last = display.rfind(':');
        if (last != std::string::npos) {
            display.erase(0, last + 1);
        }
    }
    return display;
}

bool CFileSpec::IsTempFile() const {
    return m_name == "*temp*" || m_name == "*tempinc*";
}

void CFileSpec::SetWindowsSeparator() {
    SetFileSpecSeparator(kHostSeparator);
}

bool CFileSpec::operator==(const CFileSpec& other) const {
    return m_vRefNum == other.m_vRefNum && m_parID == other.m_parID &&
           CompareFolded(m_name, other.m_name) == 0 && CompareFolded(m_path, other.m_path) == 0;
}

bool CFileSpec::operator<(const CFileSpec& other) const {
    if (const int paths = CompareFolded(m_path, other.m_path); paths != 0) {
        return paths < 0;
    }
    if (const int names = CompareFolded(m_name, other.m_name); names != 0) {
        return names < 0;
    }
    if (m_vRefNum != other.m_vRefNum) {
        return m_vRefNum < other.m_vRefNum;
    }
    return m_parID < other.m_parID;
}

bool AppendWStringToFileSpec(const std::u16string& name, CFileSpec& spec) {
    const std::string component = WStringToUtf8(name);
    if (component.empty())
        return true;
    const char separator = GetFileSpecSeparator();
    const std::string& current = spec.GetName();
    const bool joins = (!current.empty() || separator == ':') && (current.empty() || current.back() != separator);
    const std::size_t joined = current.size() + (joins ? 1 : 0) + component.size();
    // AppendToName would cut a longer name silently and leave a CFileSpec naming another file.
    if (joined > static_cast<std::size_t>(CFileSpec::GetMaxNameLength() - 1))
        return false;
    spec.AppendToName(component);
    return true;
}

std::u16string GetFileSpecFullPathW(const CFileSpec& spec) {
    return Utf8ToWString(spec.GetFullPath());
}
