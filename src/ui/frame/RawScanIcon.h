// The thumbnail stored in a raw scan file as a picture, and the window icon made from it.
#pragma once

#include <string>

#include <QImage>

class QPixmap;
class QWidget;

// The file's thumbnail (its width cut to a multiple of 4); a null image when it has none.
QImage LoadRawScanThumbnail(const std::u16string& path);
// The picture an icon is made of: a side above 255 shrinks the picture so that the longer
// side is 255, and a side of exactly 255 becomes 254.
QImage MakeIconPicture(const QImage& picture);
// An icon of size x size pixels from the file's thumbnail; false, and a null icon, when the
// file has none.
bool CreateIconFromRawScanFile(const std::u16string& path, int size, QPixmap* icon);
// Gives the frame the icon of the file; false leaves the frame's icon unchanged.
bool SetIconFromRawScanFile(QWidget* frame, const std::u16string& path);
