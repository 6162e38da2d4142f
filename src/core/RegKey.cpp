// The registry wrapper over the key store and the main window's placement value.
#include "core/RegKey.h"

#include <cstring>

namespace {

std::string JoinKeyPath(const std::string& path, const std::string& child) {
    return path.empty() ? child : path + "\\" + child;
}

} // namespace

void CRegValue::Assign(std::vector<std::uint8_t> data, std::uint32_t type) {
    m_data = std::move(data);
    m_type = type;
}

void CRegValue::SetDWORD(std::uint32_t value) {
    m_data = {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
              static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)};
    m_type = kRegDword;
}

void CRegValue::SetString(const std::u16string& text) {
    m_data.clear();
    m_data.reserve((text.size() + 1) * 2);
    for (char16_t c : text) {
        m_data.push_back(static_cast<std::uint8_t>(c & 0xFF));
        m_data.push_back(static_cast<std::uint8_t>(c >> 8));
    }
    m_data.push_back(0);
    m_data.push_back(0);
    m_type = kRegSz;
}

void CRegValue::SetMultiString(const std::vector<std::u16string>& texts) {
    m_data.clear();
    for (const std::u16string& text : texts) {
        for (char16_t c : text) {
            m_data.push_back(static_cast<std::uint8_t>(c & 0xFF));
            m_data.push_back(static_cast<std::uint8_t>(c >> 8));
        }
        m_data.push_back(0);
        m_data.push_back(0);
    }
    m_data.push_back(0);
    m_data.push_back(0);
    if (texts.empty()) {
        m_data.push_back(0);
        m_data.push_back(0);
    }
    m_type = kRegMultiSz;
}

void CRegValue::SetBinary(const void* bytes, std::size_t size) {
    const auto* first = static_cast<const std::uint8_t*>(bytes);
    m_data.assign(first, first + (first ? size : 0));
    m_type = kRegBinary;
}

void CRegValue::Free() {
    m_data.clear();
    m_data.shrink_to_fit();
}

void CRegValue::Allocate(std::size_t size) { m_data.assign(size, 0); }

bool CRegValue::GetDWORD(std::uint32_t& value) const {
    if ((m_type != kRegDword && m_type != kRegDwordBigEndian) || m_data.size() < 4)
        return false;
    std::uint32_t result = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t byte = m_data[static_cast<std::size_t>(i)];
        result |= m_type == kRegDword ? byte << (8 * i) : byte << (8 * (3 - i));
    }
    value = result;
    return true;
}

bool CRegValue::GetString(std::u16string& text) const {
    if (m_type != kRegSz && m_type != kRegExpandSz && m_type != kRegLink)
        return false;
    std::u16string result;
    for (std::size_t i = 0; i + 1 < m_data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(m_data[i] | m_data[i + 1] << 8);
        if (c == 0)
            break;
        result.push_back(c);
    }
    text = std::move(result);
    return true;
}

bool CRegValue::GetMultiString(std::vector<std::u16string>& texts) const {
    if (m_type != kRegMultiSz)
        return false;
    texts.clear();
    std::u16string current;
    for (std::size_t i = 0; i + 1 < m_data.size(); i += 2) {
        const char16_t c = static_cast<char16_t>(m_data[i] | m_data[i + 1] << 8);
        if (c != 0) {
            current.push_back(c);
            continue;
        }
        if (current.empty())
            break;
        texts.push_back(std::move(current));
        current.clear();
    }
    return true;
}

bool CRegValue::GetBinary(void* buffer, std::size_t size) const {
    if (m_type != kRegBinary && m_type != kRegResourceList && m_type != kRegFullResourceDescriptor)
        return false;
    if (m_data.size() != size || !buffer)
        return false;
    if (size)
        std::memcpy(buffer, m_data.data(), size);
    return true;
}

ERegistryRoot CRegKey::SetRoot(ERegistryRoot root) {
    const ERegistryRoot previous = m_root;
    m_root = root;
    return previous;
}

bool CRegKey::Connect(const std::string&, ERegistryRoot) { return false; }

bool CRegKey::ReadValue(const std::string& path, const std::string& name, CRegValue& value) const {
    std::vector<std::uint8_t> data;
    std::uint32_t type = kRegNone;
    if (!ReadRegistryValue(m_root, path, name, data, type))
        return false;
    value.Assign(std::move(data), type);
    return true;
}

bool CRegKey::WriteValue(const std::string& path, const std::string& name, const CRegValue& value) const {
    const std::uint8_t* data = value.GetData();
    return WriteRegistryValue(m_root, path, name, std::vector<std::uint8_t>(data, data + value.GetSize()),
                              value.GetType());
}

bool CRegKey::ReadDWORD(const std::string& path, const std::string& name, std::uint32_t& value) const {
    CRegValue stored;
    return ReadValue(path, name, stored) && stored.GetDWORD(value);
}

bool CRegKey::WriteDWORD(const std::string& path, const std::string& name, std::uint32_t value) const {
    CRegValue stored;
    stored.SetDWORD(value);
    return WriteValue(path, name, stored);
}

bool CRegKey::WriteString(const std::string& path, const std::string& name, const std::u16string& text) const {
    CRegValue stored;
    stored.SetString(text);
    return WriteValue(path, name, stored);
}

bool CRegKey::ReadMultiString(const std::string& path, const std::string& name,
                              std::vector<std::u16string>& texts) const {
    CRegValue stored;
    return ReadValue(path, name, stored) && stored.GetMultiString(texts);
}

bool CRegKey::WriteMultiString(const std::string& path, const std::string& name,
                               const std::vector<std::u16string>& texts) const {
    CRegValue stored;
    stored.SetMultiString(texts);
    return WriteValue(path, name, stored);
}

bool CRegKey::ReadDefaultString(const std::string& path, std::u16string& text) const {
    CRegValue stored;
    return ReadValue(path, {}, stored) && stored.GetString(text);
}

bool CRegKey::ReadMainWindowPlacement(void* buffer, std::size_t size) const {
    CRegValue stored;
    return ReadValue(kMakerRegistryKey, kMainWinPosValue, stored) && stored.GetBinary(buffer, size);
}

bool CRegKey::WriteMainWindowPlacement(const void* placement) const {
    if (!placement)
        return false;
    CRegValue stored;
    stored.SetBinary(placement, kMainWinPosSize);
    return WriteValue(kMakerRegistryKey, kMainWinPosValue, stored);
}

bool CRegKey::DeleteSingleKey(const std::string& path) { return DeleteRegistryKey(m_root, path); }

bool CRegKey::Delete(const std::string& path, const std::string& valueName) {
    if (!valueName.empty())
        return DeleteRegistryValue(m_root, path, valueName);
    if (path.empty())
        return false;
    std::vector<std::string> children;
    for (;;) {
        if (!ListRegistryKey(m_root, path, &children, nullptr))
            return false;
        if (children.empty())
            break;
        if (!Delete(JoinKeyPath(path, children.front())))
            return false;
    }
    return DeleteSingleKey(path);
}

bool CRegKey::HasChildren(const std::string& path, std::uint32_t* keys, std::uint32_t* values) const {
    if (keys)
        *keys = 0;
    if (values)
        *values = 0;
    std::vector<std::string> children, names;
    if (!ListRegistryKey(m_root, path, &children, &names))
        return false;
    if (keys)
        *keys = static_cast<std::uint32_t>(children.size());
    if (values)
        *values = static_cast<std::uint32_t>(names.size());
    return !children.empty() || !names.empty();
}

bool CRegKey::Walk(const std::string& path, unsigned flags) {
    m_depth = 0;
    return WalkKey(path, flags, 0);
}

bool CRegKey::WalkKey(const std::string& path, unsigned flags, int depth) {
    m_depth = static_cast<std::int16_t>(depth);
    std::vector<std::string> children, names;
    if (!ListRegistryKey(m_root, path, &children, &names))
        return false;
    if (flags & 1) {
        for (const std::string& name : names) {
            CRegValue value;
            if (!ReadValue(path, name, value))
                continue; // a value that cannot be read is skipped
            if (!OnValue(path, name, value, depth))
                return false;
        }
    }
    for (const std::string& child : children) {
        if ((flags & 2) && !OnKey(child, depth))
            return false;
        if (!WalkKey(JoinKeyPath(path, child), flags, depth + 1))
            return false;
    }
    return true;
}

bool CRegKey::OnValue(const std::string&, const std::string&, const CRegValue&, int) { return false; }

bool CRegKey::OnKey(const std::string&, int) { return false; }
