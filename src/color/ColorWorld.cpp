#include "color/ColorWorld.h"

#include <utility>

CColorWorld::CColorWorld(CFileSpec source, CFileSpec destination) {
    AddProfile(std::move(source), kProfileIntent, kProfileIntent);
    AddProfile(std::move(destination), kProfileIntent, kProfileIntent);
}

std::int32_t CColorWorld::AddProfile(CFileSpec spec, std::int32_t intent, std::int32_t code) {
    m_profiles.push_back(std::move(spec));
    m_intents.push_back(intent);
    m_codes.push_back(code);
    return static_cast<std::int32_t>(m_profiles.size()) - 1;
}

bool CColorWorld::operator==(const CColorWorld& other) const {
    return m_profiles == other.m_profiles && m_intents == other.m_intents && m_codes == other.m_codes;
}
