// Saving the selected images of the capture folder list.
#include "camera/storage/ThumbnailHandler.h"

CFileSpec* CThumbnailHandler::MakeOutputSpec(CFileSpec* out, const CFileSpec& image) {
    *out = m_OutputFolder;
    if (m_OutputKind == eOutputLayered)
        return out;
    std::string name = image.GetDisplayName(false);
    if (m_OutputKind == eOutputPreviewTIFF)
        name += "_prv";
    if (m_OutputKind == eOutputDNG)
        name += ".dng";
    else
        name += m_OutputJPEG ? ".jpg" : ".tif";
    out->AppendToName(name);
    return out;
}
