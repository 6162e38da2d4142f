// The language of the string table the program's texts come from (the loaded resource
// module's language). The application records it whenever it makes a table current; the
// message catalogue takes its language folder from it.
#pragma once

// No table loaded.
inline constexpr unsigned kNoResourceLanguage = 0xFFFF;

void SetResourceTableLanguage(unsigned language);
// kNoResourceLanguage until a table was recorded.
unsigned GetResourceTableLanguage();
