#include "core/ModuleSnapshot.h"

#include "platform/ModuleMaps.h"

CModuleSnapshot::CModuleSnapshot(std::uint32_t flags, pid_t pid) {
    Create(flags, pid);
}

CModuleSnapshot::~CModuleSnapshot() = default;

bool CModuleSnapshot::Create(std::uint32_t flags, pid_t pid) {
    m_modules.clear();
    m_next = 0;
    m_valid = flags != 0;
    if (!m_valid || (flags & (kSnapModule | kSnapModule32)) == 0)
        return m_valid;
    const std::vector<CModuleMapping> mappings = ListProcessModules(pid);
    // A process whose modules cannot be read has no snapshot.
    m_valid = !mappings.empty();
    for (const CModuleMapping& mapping : mappings) {
        SModuleEntry entry;
        entry.m_path = mapping.m_path;
        const std::size_t slash = mapping.m_path.find_last_of('/');
        entry.m_name = slash == std::string::npos ? mapping.m_path : mapping.m_path.substr(slash + 1);
        entry.m_base = mapping.m_base;
        entry.m_size = mapping.m_size;
        entry.m_mainProgram = mapping.m_mainProgram;
        m_modules.push_back(std::move(entry));
    }
    return m_valid;
}

bool CModuleSnapshot::Fill(std::size_t index, SModuleEntry& entry) {
    if (!m_valid || index >= m_modules.size())
        return false;
    entry = m_modules[index];
    m_next = index + 1;
    return true;
}

bool CModuleSnapshot::FirstModule(SModuleEntry& entry) {
    return Fill(0, entry);
}

bool CModuleSnapshot::NextModule(SModuleEntry& entry) {
    return Fill(m_next, entry);
}
