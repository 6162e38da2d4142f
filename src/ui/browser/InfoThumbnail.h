// CThumbnail: the small picture at the top of a scan file's information window. It takes the
// height of the window's name-to-size block and a width that follows the picture's aspect
// ratio, and paints the file's stored thumbnail (at most 300 x 300) from a CImageDIB. The
// pixel buffer and the picture are made on the first render and reused afterwards.
// User-interface thread only.
#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

class CImageDIB;
class CRawImageFile;

class CThumbnail : public QWidget {
public:
    static constexpr int kBufferBytes = 3000000;
    static constexpr int kLargestSide = 300;

    explicit CThumbnail(QWidget* parent = nullptr);
    ~CThumbnail() override;

    // Reads the file's thumbnail and sizes the view: true on success and without a file. A
    // failed render keeps the previous picture and size.
    bool Render(CRawImageFile* file);
    // Invalidates and repaints the whole view at once.
    void Repaint();
    CImageDIB* GetImage() const { return m_image.get(); }
    const std::uint8_t* GetBuffer() const { return m_pixels.get(); }

    // The view's width for a picture of that size in a block of that height, at most
    // `limit` when it is positive.
    static int ViewWidth(int blockHeight, int imageWidth, int imageHeight, int limit);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    std::unique_ptr<CImageDIB> m_image;
    std::unique_ptr<std::uint8_t[]> m_pixels;
};
