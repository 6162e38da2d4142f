// The file names a drag offers: the application's private format (4 bytes of the browser,
// then UTF-16 names each ending with a NUL, an empty name last) and the shell's list of
// local files (text/uri-list). Both are read strictly within their bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class QByteArray;
class QMimeData;

// The names of a private-format block (UTF-16 in the machine's order); a name that the
// block's end cuts off is dropped.
std::vector<std::u16string> ReadPrivateFormatNames(const std::uint8_t* data, std::size_t size);
// The local files of a URI list, in its order.
std::vector<std::u16string> ReadUriListNames(const QByteArray& list);
// The names of the drag: from the private format (MIME type `privateFormat`) when offered,
// else from the URI list.
std::vector<std::u16string> ReadDroppedFileNames(const QMimeData* data, const std::string& privateFormat);
// A private-format block of the names (the first 4 bytes zero).
QByteArray MakePrivateFormatBlock(const std::vector<std::u16string>& names);
