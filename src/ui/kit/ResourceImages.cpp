#include "ui/kit/ResourceImages.h"

namespace {
IResourceImageSource* gSource = nullptr;
}

void SetResourceImageSource(IResourceImageSource* source) {
    gSource = source;
}

IResourceImageSource* GetResourceImageSource() {
    return gSource;
}

QPixmap LoadResourceBitmap(const QString& name) {
    return gSource ? gSource->LoadBitmap(name) : QPixmap();
}

QPixmap LoadResourceIcon(int id) {
    return gSource ? gSource->LoadIcon(id) : QPixmap();
}
