// Which camera bodies the connected back accepts, for filling and checking the body menus.
#pragma once

#include <cstdint>

class CCamera;

// Code 0 is never allowed. Type-5 backs accept 132 and 133; type-7 backs ask their command
// layer; type-3 backs accept the black box (250) and the bodies of the fitted body adapter,
// or of any adapter when `anyAdapter` is set. Without a camera, a back with an interface or
// with another back type: 1 to 122, 127, and 250 and above.
bool IsBodyAllowed(bool anyAdapter, CCamera* camera, std::int32_t bodyCode);
