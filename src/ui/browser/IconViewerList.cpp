#include "ui/browser/IconViewerList.h"

#include "core/FileSpec.h"

int IIconViewerList::FindImageIndex(const CFileSpec& spec) {
    const int count = GetImageCount();
    for (int i = 0; i < count; ++i) {
        CFileSpec entry;
        if (GetFileSpec(i, entry) && entry == spec)
            return i;
    }
    return -1;
}
