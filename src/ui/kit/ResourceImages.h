// The pictures of the language pack: bitmaps by name (the mode buttons' state pictures) and
// icons by number. The language layer installs a source; without one nothing is found.
// User-interface thread only.
#pragma once

#include <QPixmap>
#include <QString>

class IResourceImageSource {
public:
    virtual ~IResourceImageSource() = default;
    // A null pixmap when the pack has no such picture.
    virtual QPixmap LoadBitmap(const QString& name) = 0;
    virtual QPixmap LoadIcon(int id) = 0;
};

// The installed source (not owned), or null.
void SetResourceImageSource(IResourceImageSource* source);
IResourceImageSource* GetResourceImageSource();
// The installed source's answers; null pixmaps without one.
QPixmap LoadResourceBitmap(const QString& name);
QPixmap LoadResourceIcon(int id);
