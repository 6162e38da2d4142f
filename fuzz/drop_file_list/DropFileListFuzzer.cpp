// Reads an arbitrary block as the private drag format and as a URI list.
#include <cstddef>
#include <cstdint>

#include <QByteArray>

#include "ui/frame/DropFileList.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadPrivateFormatNames(data, size);
    ReadUriListNames(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
    return 0;
}
