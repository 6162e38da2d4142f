// Deep copies of a correction record and an image description through their keyed forms:
// both are written as the objects "ImageCorrection" and "ImageDescription" of one key
// document, stored with a length prefix at the start of a stream, and read back from there.
#pragma once

class CStream;
class CImageCorrection;
class CImageDescription;

// Writes the document from the stream's start; does nothing when an argument is null.
void WriteSetupToStream(CStream* stream, CImageCorrection* correction, CImageDescription* description);
// Reads both records back from a stream written by WriteSetupToStream, from its start;
// does nothing when an argument is null. A damaged stream is no error: the records are
// read into copies and change only when both were read whole.
void ReadSetupFromStream(CStream* stream, CImageCorrection* correction, CImageDescription* description);
