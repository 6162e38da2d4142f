// The raw development that a raw file's exports apply (imagefiles/RawExportLink.h): the
// stitch correction and the single shot's lateral chromatic aberration on a DNG's mosaic, and
// the capture's EXIF record through CMetaCollection.
#pragma once

// Installs it into the raw files' exports; the program calls it at start-up.
void InstallRawExportLink();
