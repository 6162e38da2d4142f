// The process-wide language state of the application: the current language, the locale
// mode and the code page of the loaded language, the user ini keys that store the choice,
// and the thread locale that follows it.
#pragma once

#include <string>

// Section and keys of UserLinks.ini.
inline constexpr const char* kApplicationLanguageSection = "ApplicationLanguageSection";
inline constexpr const char* kApplicationLanguageKey = "ApplicationLanguageKey";
inline constexpr const char* kApplicationLanguageLocaleKey = "kApplicationLanguageLocaleKey";
inline constexpr const char* kCollectLanguagePresetsSection = "kCollectLanguagePresetsSection";
inline constexpr const char* kCollectLanguagePresetsKey = "kCollectLanguagePresetsKey";

// No language loaded.
inline constexpr unsigned kNoLanguage = 0xFFFF;
// Locale modes: the user's default locale, the system's; any other value takes the locale of
// the chosen language.
inline constexpr int kLocaleModeUser = 2;
inline constexpr int kLocaleModeSystem = 3;

unsigned GetCurrentLanguage();
void SetCurrentLanguage(unsigned language);
int GetLocaleMode();
void SetLocaleMode(int mode);

// The thread locale by the locale mode: the user's, the system's, or the language's
// supported interface language; changed only when installed and different.
void ApplyLanguageLocale(unsigned language);
// The language of the string table in use (kNoLanguage when none); it also becomes the
// current language and sets the code page (core/LanguageCodePage.h: 932 Japanese, 936
// Chinese, 1252 for the western languages of the language folders).
unsigned GetResourceModuleLanguage();
// Records the language of the table just made current (kNoLanguage: none).
void SetResourceModuleLanguage(unsigned language);
// The string table of a language below the program folder: "Language/<folder>/Strings.xml".
std::u16string GetLanguageTablePath(const std::u16string& programFolder, const std::u16string& folder);
