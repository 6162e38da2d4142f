// CFramePic: the small scale drawing of the custom frame window: the holder or film carrier
// of the current frame, the holder's apertures and a black-white-black marker around the
// frame. One centimetre is the same number of pixels across and along the film, which runs
// from top to bottom. The window creates it and owns it.
#pragma once

#include <QRect>
#include <QWidget>

class CFrameManager;
class CFrameWindow;
class QPainter;

class CFramePic : public QWidget {
public:
    explicit CFramePic(QWidget* parent = nullptr);
    ~CFramePic() override;

    void Bind(CFrameManager* manager, CFrameWindow* owner);
    // Nothing without a frame manager or for the unchanged frame unless forced.
    void SetFrame(int frameId, bool force);
    void Redraw();

    int GetFrame() const { return m_Frame; }
    int GetHolderFrame() const { return m_HolderFrame; }
    int GetApertureCount() const { return m_ApertureCount; }
    double GetPictureLength() const { return m_PictureLength; }
    // What the last drawing placed: the holder's drawn length (cm), its rectangle and the
    // marker's outer rectangle (empty when nothing was drawn).
    double GetShownLength() const { return m_ShownLength; }
    QRect GetHolderRect() const { return m_HolderRect; }
    QRect GetMarkerRect() const { return m_MarkerRect; }

    // Draws into the painter over the rectangle (the client area in a paint).
    void Draw(QPainter& painter, const QRect& client);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    CFrameManager* m_pFrameManager = nullptr;
    CFrameWindow* m_pOwner = nullptr;
    double m_PictureLength = 25.0;
    double m_PictureWidth = 13.0;
    int m_Frame = -1;
    int m_HolderFrame = -1;
    int m_ApertureCount = 0;
    int m_Type = 0;
    double m_ShownLength = 0.0;
    QRect m_HolderRect;
    QRect m_MarkerRect;
};
