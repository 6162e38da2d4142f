// The settings' road to their files: opening a file through the stream factory and
// reading or making the key documents over it, with a damaged document told apart from
// one that merely lacks keys.
#pragma once

#include <memory>

class CFileSpec;
class CKeyCoder;
class CStream;

// The file's stream, or null when it cannot be opened (a read-only specification of a
// missing file, no stream factory, no access).
std::unique_ptr<CStream> OpenSettingsFile(const CFileSpec& spec);
// A reading key coder over the whole stream; null when the bytes are not a key document
// (empty, truncated or not well-formed).
std::unique_ptr<CKeyCoder> ReadKeyDocument(CStream* stream);
// An empty in-memory key document, or null when none can be made.
std::unique_ptr<CKeyCoder> CreateKeyDocument();
