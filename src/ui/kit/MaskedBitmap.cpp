#include "ui/kit/MaskedBitmap.h"

#include "ui/kit/ResourceImages.h"

bool CMaskedBitmap::LoadBitmap(int id) {
    m_pixmap = LoadResourceBitmap(QString::number(id));
    return !m_pixmap.isNull();
}
