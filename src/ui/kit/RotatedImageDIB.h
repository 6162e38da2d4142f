// CRotatedImageDIB: a picture made from a CImageDIB (through an in-memory BMP file) that can
// be turned in quarter and half turns, for views shown rotated.
#pragma once

#include <memory>

class CImageDIB;
class QImage;

class CRotatedImageDIB {
public:
    CRotatedImageDIB();
    CRotatedImageDIB(const CRotatedImageDIB&) = delete;
    CRotatedImageDIB& operator=(const CRotatedImageDIB&) = delete;
    virtual ~CRotatedImageDIB();

    // Drops the current picture and loads the DIB's pixels as a new one: true when a picture
    // exists afterwards.
    bool CreateFromDIB(const CImageDIB& dib);
    // Turns the picture from the current angle to the wanted one (0, 90, 180 or 270) in one
    // step; false without a picture, for the same angle or another value. The caller keeps
    // the current angle (SetAngle).
    bool RotateTo(int angle);

    float GetAngle() const { return m_angle; }
    void SetAngle(float angle) { m_angle = angle; }
    // The picture; null without one.
    const QImage* GetImage() const { return m_image.get(); }

private:
    float m_angle = 0.0f;
    std::unique_ptr<QImage> m_image;
};
