#include "pipeline/LcacLensData.h"

CLcacLensData::~CLcacLensData() = default;
