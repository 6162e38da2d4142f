// CChildFrame: the frame the document template puts around the preview window inside the
// main frame. It is always a visible, maximised child without a caption of its own: here a
// plain widget that fills the main frame's centre and holds the document and the view.
#pragma once

#include <memory>

#include <QPointer>
#include <QWidget>

class CDoc;

// Window styles of the frame's creation structure.
inline constexpr unsigned kWsChild = 0x40000000;
inline constexpr unsigned kWsVisible = 0x10000000;
inline constexpr unsigned kWsMaximize = 0x01000000;
inline constexpr unsigned kWsMaximizeBox = 0x00010000;
inline constexpr unsigned kWsOverlappedWindow = 0x00CF0000;

class CChildFrame : public QWidget {
public:
    // The style every child frame gets: child, visible, maximised, maximise box.
    static constexpr unsigned kChildFrameStyle = kWsChild | kWsVisible | kWsMaximize | kWsMaximizeBox;

    explicit CChildFrame(QWidget* parent = nullptr);
    ~CChildFrame() override;
    CChildFrame(const CChildFrame&) = delete;
    CChildFrame& operator=(const CChildFrame&) = delete;

    // Replaces whatever style the creation asked for by kChildFrameStyle; true.
    virtual bool PreCreateWindow(unsigned& style);
    // Creates the frame in the parent with the style that PreCreateWindow leaves: shown and
    // filling the parent. True when the frame is a window then.
    bool Create(QWidget* parent, unsigned style);
    // The view the frame holds (the creation context's): it fills the frame.
    void OnCreateClient(QWidget* view);

    unsigned GetStyle() const { return m_style; }
    bool IsMaximized() const { return (m_style & kWsMaximize) != 0; }
    CDoc& GetDocument() { return *m_pDocument; }
    QWidget* GetView() const { return m_pView.data(); }

private:
    std::unique_ptr<CDoc> m_pDocument;
    QPointer<QWidget> m_pView;
    unsigned m_style = 0;
};
