// Keeping one streamable object in a keyed XML file of its own (the camera's support
// history, for one). Neither helper raises: failures come back as false.
#pragma once

class CFileSpec;
class CStreamable;

// Encodes the object into a new key document and replaces the file with it. The file is
// replaced only by a complete document: when the object cannot be encoded or the file
// cannot be written, the old file stays as it was and the answer is false.
bool SaveStreamableToXml(CStreamable& object, const CFileSpec& file);

// Decodes the object from the file. A missing or empty file leaves the object as it was
// and answers true; a file that is not a key document leaves it too and answers false.
bool LoadStreamableFromXml(CStreamable& object, const CFileSpec& file);
