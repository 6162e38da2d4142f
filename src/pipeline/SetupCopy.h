// Process-wide helpers on a setup (a correction record with its image description) that
// other windows call: copying one into another through a memory stream, the undo
// commands' stream access that ignores every failure, and the clearing of the old
// volume and folder identifiers of a correction's profile files.
#pragma once

class CImageCorrection;
class CImageDescription;
class CStream;

// Copies the source pair into the destination pair when all four are given; a failure is
// shown in a message box and leaves the destination as it was.
void CopySetupViaStream(CImageCorrection* destinationCorrection, CImageDescription* sourceDescription,
                        CImageDescription* destinationDescription, CImageCorrection* sourceCorrection);
// WriteSetupToStream and ReadSetupFromStream when all three are given; every exception is
// swallowed.
void WriteSetupToStreamSafe(CImageDescription* description, CStream* stream, CImageCorrection* correction);
void ReadSetupFromStreamSafe(CStream* stream, CImageCorrection* correction, CImageDescription* description);
// The input, RGB, CMYK and grey profile files keep names and paths; their volume reference
// and folder identifier become 0.
void ClearProfileFileIds(CImageCorrection* correction);
