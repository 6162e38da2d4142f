#include "core/StreamFactory.h"

#include <algorithm>
#include <cstring>

CStreamFactory* gStreamFactory = nullptr;

CStreamFactory::CStreamFactory() = default;

const char* CStreamFactory::GetPathText(CFileSpec spec) {
    const std::string& name = spec.GetName();
    const std::size_t length = std::min(name.size(), static_cast<std::size_t>(kPathBufferSize - 1));
    std::memcpy(m_pathBuffer, name.data(), length);
    m_pathBuffer[length] = '\0';
    return m_pathBuffer;
}

const char* CStreamFactory::GetFirmwarePath(const char* name) {
    return name;
}

void SetStreamFactory(CStreamFactory* factory) {
    if (gStreamFactory != factory) {
        delete gStreamFactory;
        gStreamFactory = factory;
    }
}

bool CStreamFactory::GetFileTimes(const CFileSpec&, CDateTime*, CDateTime*) { return false; }
