// CAppOleDropTarget: what a window does with files dragged over it: from the shell (a list
// of local files) or from the program's own image browser (the application's private
// format). While the drag is over the window a small picture of the first file, or an
// icon, follows the pointer; a drop onto the preview opens the first file.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include <QLabel>
#include <QPixmap>
#include <QPoint>

class QMimeData;
class QWidget;

// The image browser as far as drags are concerned (its two windows and their thumbnail
// views); none when the program has no browser.
class IBrowserDragSource {
public:
    enum EView { eNoView = 0, eFirstView = 1, eSecondView = 2 };
    virtual ~IBrowserDragSource() = default;
    // The browser view the current drag started in.
    virtual EView GetDragSourceView() = 0;
    // The thumbnail of the item being dragged in that view; null when none.
    virtual QPixmap GetDragThumbnail(EView view) = 0;
    // The window of a view (to tell which view a drop lands on).
    virtual QWidget* GetViewWindow(EView view) = 0;
    // The first view's own drop handling.
    virtual bool DropOnFirstView(const QMimeData* data) = 0;
    // Opens the second view's selected image in the preview; false when it has no list.
    virtual bool OpenSelectedImage() = 0;
    // Where the current drag started in the view, relative to the rectangle of the item being
    // dragged; false when the view recorded no start. The recorded start is forgotten.
    virtual bool TakeDragHotSpot(EView view, QPoint& hotSpot) = 0;
};

// The program's image browser as the drop targets see it; installed by the browser, null
// while there is none.
IBrowserDragSource*& BrowserDragSource();

class CAppOleDropTarget {
public:
    // The largest side of a drag picture.
    static constexpr int kDragPictureSide = 80;
    // Icons of the drag image when no picture can be made.
    static constexpr int kRawScanIcon = 449;
    static constexpr int kFileIcon = 580;
    static constexpr int kRawScanFilesIcon = 581;
    static constexpr int kFilesIcon = 582;
    static constexpr int kImageFileIcon = 602;

    // The picture that follows the pointer: a frameless label over the target.
    class CDragImage : public QLabel {
    public:
        CDragImage();
        void Begin(const QPixmap& picture, QPoint hotSpot, QPoint globalPosition);
        void Move(QPoint globalPosition);
        void End();
        bool IsValid() const { return !m_picture.isNull(); }

        QPixmap m_picture;
        QPoint m_hotSpot;
        int m_iconId = 0; // the standard icon shown, 0 for a picture
    };

    CAppOleDropTarget();
    virtual ~CAppOleDropTarget();
    CAppOleDropTarget(const CAppOleDropTarget&) = delete;
    CAppOleDropTarget& operator=(const CAppOleDropTarget&) = delete;

    // The window stores the private format's MIME type when it registers the target.
    void Register(QWidget* window, const std::string& clipboardFormat);
    // The window takes no more drops; a second call does nothing.
    void Revoke();
    void ResetDrag(bool endImage);

    // The drag events of the window; true when a copy would be accepted (or the drop was
    // handled).
    virtual bool OnDragEnter(QWidget* window, const QMimeData* data, unsigned keyState, QPoint globalPoint);
    virtual bool OnDragOver(QWidget* window, const QMimeData* data, unsigned keyState, QPoint globalPoint);
    virtual void OnDragLeave(QWidget* window);
    virtual bool OnDrop(QWidget* window, const QMimeData* data, QPoint point);
    virtual bool CanAccept(QWidget* window, const QMimeData* data, unsigned keyState, QPoint point);

    bool IsInternalDrag(const QMimeData* data);
    bool HasDroppedFiles(const QMimeData* data);
    // Reads the names again; the first one, or empty.
    std::u16string ReadDroppedFileNames(const QMimeData* data);
    // True when the TIFF file is at most 1000 pixels wide and high.
    static bool IsSmallTiff(const std::u16string& path);
    // Makes the drag image for the offered names.
    void BuildDragImage(const QMimeData* data);

    std::vector<std::u16string> m_fileNames;
    CDragImage m_dragImage;
    int m_nHotSpotX = -10;
    int m_nHotSpotY = -10;
    std::string m_clipboardFormat;
    QWidget* m_pWindow = nullptr;

    // What the program around the target provides: the browser (the installed one when
    // none is given), the preview's window and its handler for one dropped file.
    IBrowserDragSource* m_pBrowser = nullptr;
    IBrowserDragSource* GetBrowser() const { return m_pBrowser ? m_pBrowser : BrowserDragSource(); }
    QWidget* m_pPreviewWindow = nullptr;
    std::function<bool(const std::u16string&)> m_openDroppedFile;
    std::function<bool(const QMimeData*)> m_previewDrop;
    std::function<bool()> m_isQuitting;
};
