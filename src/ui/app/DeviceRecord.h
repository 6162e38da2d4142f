// The transport possibilities of the device record: what start-up writes into the
// diagnostic settings for a system version, its transport mask and the ASPI library's state.
#pragma once

struct CDebugSettings;

// ASPI possible: mask bit 1 and the library loaded; IOCTL possible: mask bit 2 on the
// versions that have the scanner driver's interface. IOCTL, else ASPI, becomes the transport
// kind and name; with neither they stay as they were.
void FillTransportRecord(CDebugSettings* settings, int versionId, int mask, bool aspiLoaded);
