// The thumbnail stored in a raw scan file as a picture (the main frame makes its window icon
// of it).
#pragma once

#include <string>

#include <QImage>

// The file's thumbnail (its width cut to a multiple of 4); a null image when it has none.
QImage LoadRawScanThumbnail(const std::u16string& path);
// The picture an icon is made of: a side above 255 shrinks the picture so that the longer
// side is 255, and a side of exactly 255 becomes 254.
QImage MakeIconPicture(const QImage& picture);
