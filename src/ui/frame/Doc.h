// CDoc: the document of the main window's template. It holds the picture the preview window
// draws and the modified mark; it reads and writes nothing, and a new document keeps what it
// holds.
#pragma once

#include "ui/kit/ImageDIB.h"

class CDoc {
public:
    CDoc() = default;
    CDoc(const CDoc&) = delete;
    CDoc& operator=(const CDoc&) = delete;
    virtual ~CDoc() = default;

    // True without resetting anything.
    virtual bool OnNewDocument() { return true; }
    bool IsModified() const { return m_bModified; }
    void SetModifiedFlag(bool modified = true) { m_bModified = modified; }
    CImageDIB& GetImage() { return m_image; }

private:
    CImageDIB m_image;
    bool m_bModified = false;
};
