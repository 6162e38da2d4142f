// Helpers shared by the image settings, the setup lists and the preferences files: key
// documents in memory and from streams, and files that are replaced only by a completely
// written new file.
#pragma once

#include <functional>
#include <memory>
#include <string>

class CFileSpec;
class CKeyCoder;
class CStream;

// An empty in-memory key document from the process's stream factory (the XML coder when
// no factory is installed); null when none can be made.
std::unique_ptr<CKeyCoder> MakeMemoryKeyCoder();
// A key document decoded from the whole stream (from position 0); null when the stream is
// empty or not a key document.
std::unique_ptr<CKeyCoder> MakeKeyCoderFromStream(CStream* stream);
// A stream opened through the process's stream factory; null when it cannot be opened.
std::unique_ptr<CStream> OpenFactoryStream(const CFileSpec& spec);
// A growing memory stream (the factory's, or our own without a factory).
std::unique_ptr<CStream> MakeMemoryStream();
// The bytes of a stream from position 0 to its length.
std::string ReadAllBytes(CStream* stream);
// Lets `write` fill a memory stream, then replaces the file with those bytes: a reader or
// a crash sees the old file or the new one, never a part of the new one. False when the
// file could not be written (the old one is then unchanged).
bool ReplaceFileWith(const CFileSpec& spec, const std::function<void(CStream*)>& write);
// The document's bytes, without a length prefix, as the file's new contents.
bool ReplaceFileWithDocument(const CFileSpec& spec, CKeyCoder* document);
// False for a name that could reach outside the folder it is meant for: empty, holding
// '/' or '\' or NUL, or beginning with a full stop ("." and ".." included).
bool IsSafeEntryName(const std::string& name);
// The folder with a trailing separator, then the sub-folder and a separator (none for an
// empty sub-folder); empty for an empty folder.
std::string JoinFolder(const std::string& folder, const std::string& subFolder);
