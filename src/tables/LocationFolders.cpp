#include "tables/LocationFolders.h"

std::map<std::uint32_t, std::u16string> LocationFolders;
