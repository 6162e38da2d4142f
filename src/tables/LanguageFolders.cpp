#include "tables/LanguageFolders.h"

#include <initializer_list>

namespace {

// Sublanguage s of a primary language p has the identifier (s << 10) | p.
void AddSublanguages(std::map<std::uint32_t, std::u16string>& map, std::uint32_t primary, std::uint32_t last,
                     const char16_t* folder) {
    for (std::uint32_t sub = 1; sub <= last; ++sub)
        map[(sub << 10) | primary] = folder;
}

void AddIds(std::map<std::uint32_t, std::u16string>& map, std::initializer_list<std::uint32_t> ids,
            const char16_t* folder) {
    for (const std::uint32_t id : ids)
        map[id] = folder;
}

std::map<std::uint32_t, std::u16string> MakeLanguageFolders() {
    std::map<std::uint32_t, std::u16string> map;
    AddIds(map, {1036, 2060, 3084, 4108, 5132}, u"French");
    AddIds(map, {1040, 2064}, u"Italian");
    AddSublanguages(map, 0x0A, 20, u"Spanish");
    AddIds(map, {1031, 2055, 3079, 4103, 5127}, u"German");
    AddSublanguages(map, 0x09, 13, u"English");
    AddIds(map, {2052, 5124, 4100, 3076, 1028}, u"Chinese");
    AddIds(map, {1041}, u"Japanese");
    return map;
}

} // namespace

const std::map<std::uint32_t, std::u16string>& LanguageFolders() {
    static const std::map<std::uint32_t, std::u16string> folders = MakeLanguageFolders();
    return folders;
}

std::u16string FindLanguageFolder(std::uint32_t language) {
    const auto& folders = LanguageFolders();
    const auto it = folders.find(language);
    return it != folders.end() ? it->second : std::u16string();
}
