// The language folders: a Windows language identifier to the name of its language's folder
// (German, French, Italian, Spanish, English, Chinese, Japanese). The language switch of the
// application and the message catalogue both look languages up here.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// The map, filled on first use by the fixed rule of the supported languages and their
// sublanguages.
const std::map<std::uint32_t, std::u16string>& LanguageFolders();
// The folder of a language identifier; empty when the map has none.
std::u16string FindLanguageFolder(std::uint32_t language);
