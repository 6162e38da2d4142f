// CColorWorld: a colour transformation named as an ordered chain of profiles (source first),
// each with the rendering intent to apply and a second value kept beside it. A world owns no
// transform: the colour manager builds one for the chain or takes an equal one from its cache.
#pragma once

#include <cstdint>
#include <vector>

#include "core/FileSpec.h"

class CColorWorld {
public:
    // Asks the transform builder to use the intent recorded in the profile header.
    static constexpr std::int32_t kProfileIntent = 4;

    CColorWorld() = default;
    // The source and then the destination, each with intent 4 and code 4.
    CColorWorld(CFileSpec source, CFileSpec destination);
    CColorWorld(const CColorWorld&) = default;
    CColorWorld& operator=(const CColorWorld&) = default;
    virtual ~CColorWorld() = default;

    // Appends a profile with its two values; the new entry's index.
    std::int32_t AddProfile(CFileSpec spec, std::int32_t intent, std::int32_t code);

    int GetCount() const { return static_cast<int>(m_profiles.size()); }
    const CFileSpec& GetProfile(int index) const { return m_profiles[static_cast<std::size_t>(index)]; }
    std::int32_t GetIntent(int index) const { return m_intents[static_cast<std::size_t>(index)]; }
    std::int32_t GetCode(int index) const { return m_codes[static_cast<std::size_t>(index)]; }

    // Same length, and profiles (file specification equality), intents and codes equal in order.
    bool operator==(const CColorWorld& other) const;

private:
    std::vector<CFileSpec> m_profiles;
    std::vector<std::int32_t> m_intents;
    std::vector<std::int32_t> m_codes;
};
