#include "ui/frame/AppOleDropTarget.h"

#include <algorithm>
#include <cmath>
#include <fcntl.h>
#include <filesystem>

#include <QImageReader>
#include <QMimeData>
#include <QString>
#include <QWidget>

#include "core/StreamPC.h"
#include "tiff/ImageFileDirectory.h"
#include "ui/frame/DropFileList.h"
#include "ui/frame/RawScanIcon.h"
#include "ui/kit/ResourceImages.h"

namespace {

constexpr int kResetHotSpot = -10;
constexpr std::uint32_t kSmallTiffSide = 1000;
constexpr int kIconSide = 32;
constexpr int kSeveralIconSide = 48;

bool Contains(const std::u16string& text, const char16_t* part) {
    return text.find(part) != std::u16string::npos;
}

std::u16string Lower(const std::u16string& text) {
    return QString::fromStdU16String(text).toLower().toStdU16String();
}

// A picture no larger than the drag picture's side.
QPixmap Shrunk(const QImage& picture) {
    const int side = std::max(picture.width(), picture.height());
    if (side <= CAppOleDropTarget::kDragPictureSide)
        return QPixmap::fromImage(picture);
    const double scale = double(CAppOleDropTarget::kDragPictureSide) / side;
    const int width = std::max(1, static_cast<int>(std::floor(picture.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::floor(picture.height() * scale)));
    return QPixmap::fromImage(picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::FastTransformation));
}

QPixmap Icon(int id, int side) {
    QPixmap icon = LoadResourceIcon(id);
    if (icon.isNull()) {
        icon = QPixmap(side, side);
        icon.fill(Qt::transparent);
    }
    return icon.size() == QSize(side, side) ? icon : icon.scaled(side, side);
}

} // namespace

IBrowserDragSource*& BrowserDragSource() {
    static IBrowserDragSource* browser = nullptr;
    return browser;
}

// --- the drag image ---

CAppOleDropTarget::CDragImage::CDragImage()
    : QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CAppOleDropTarget::CDragImage::Begin(const QPixmap& picture, QPoint hotSpot, QPoint globalPosition) {
    m_picture = picture;
    m_hotSpot = hotSpot;
    setPixmap(picture);
    resize(picture.size());
    Move(globalPosition);
    show();
}

void CAppOleDropTarget::CDragImage::Move(QPoint globalPosition) {
    if (IsValid())
        move(globalPosition - m_hotSpot);
}

void CAppOleDropTarget::CDragImage::End() {
    hide();
    m_picture = QPixmap();
    m_iconId = 0;
    clear();
}

// --- the target ---

CAppOleDropTarget::CAppOleDropTarget() = default;

CAppOleDropTarget::~CAppOleDropTarget() = default;

void CAppOleDropTarget::Register(QWidget* window, const std::string& clipboardFormat) {
    m_pWindow = window;
    m_clipboardFormat = clipboardFormat;
    if (window)
        window->setAcceptDrops(true);
}

void CAppOleDropTarget::Revoke() {
    if (m_pWindow)
        m_pWindow->setAcceptDrops(false);
    m_pWindow = nullptr;
}

void CAppOleDropTarget::ResetDrag(bool endImage) {
    m_nHotSpotX = m_nHotSpotY = kResetHotSpot;
    m_fileNames.clear();
    if (endImage)
        m_dragImage.End();
}

bool CAppOleDropTarget::IsInternalDrag(const QMimeData* data) {
    if (!data || m_clipboardFormat.empty() || !data->hasFormat(QString::fromStdString(m_clipboardFormat)))
        return false;
    IBrowserDragSource* browser = GetBrowser();
    return browser && browser->GetDragSourceView() != IBrowserDragSource::eNoView;
}

std::u16string CAppOleDropTarget::ReadDroppedFileNames(const QMimeData* data) {
    m_fileNames = ::ReadDroppedFileNames(data, m_clipboardFormat);
    return m_fileNames.empty() ? std::u16string() : m_fileNames.front();
}

bool CAppOleDropTarget::HasDroppedFiles(const QMimeData* data) {
    if (!m_fileNames.empty())
        return true;
    ReadDroppedFileNames(data);
    return !m_fileNames.empty();
}

bool CAppOleDropTarget::CanAccept(QWidget*, const QMimeData* data, unsigned, QPoint) {
    return IsInternalDrag(data) || HasDroppedFiles(data);
}

bool CAppOleDropTarget::IsSmallTiff(const std::u16string& path) {
    try {
        const int fd = ::open(std::filesystem::path(path).c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            return false;
        CStreamPC stream(fd);
        CImageFileDirectory directory(&stream, true);
        if (!directory.IsValid())
            return false;
        std::vector<std::uint32_t> width;
        std::vector<std::uint32_t> height;
        const CTag* w = directory.FindTag(256);
        const CTag* h = directory.FindTag(257);
        if (!w || !h || !directory.ReadValues(*w, width) || !directory.ReadValues(*h, height) || width.empty() ||
            height.empty())
            return false;
        return width[0] <= kSmallTiffSide && height[0] <= kSmallTiffSide;
    } catch (...) {
        return false;
    }
}

void CAppOleDropTarget::BuildDragImage(const QMimeData* data) {
    m_dragImage.End();
    if (!HasDroppedFiles(data))
        return;
    const std::u16string name = Lower(m_fileNames.front());
    if (name.empty())
        return;
    const bool several = m_fileNames.size() >= 2;
    const bool rawScan = Contains(name, u".ruv");
    const bool imageFile =
        Contains(name, u".tiff") || Contains(name, u".tif") || Contains(name, u".ruvr") || Contains(name, u".dng");
    IBrowserDragSource* browser = GetBrowser();
    IBrowserDragSource::EView source = IBrowserDragSource::eNoView;
    bool fromSecond = false;
    if (IsInternalDrag(data)) {
        source = IBrowserDragSource::eFirstView;
        if (browser->GetDragSourceView() == IBrowserDragSource::eSecondView && !rawScan) {
            source = IBrowserDragSource::eSecondView;
            fromSecond = true;
        }
    }
    QPixmap picture;
    if (source != IBrowserDragSource::eNoView) {
        picture = browser->GetDragThumbnail(source);
        // The thumbnail hangs from the pointer where the press took it.
        QPoint hotSpot;
        if (!picture.isNull() && browser->TakeDragHotSpot(source, hotSpot)) {
            m_nHotSpotX = hotSpot.x();
            m_nHotSpotY = hotSpot.y();
        }
    }
    if (picture.isNull()) {
        QImage loaded;
        if (rawScan) {
            loaded = LoadRawScanThumbnail(m_fileNames.front());
        } else if (!fromSecond && (!imageFile || IsSmallTiff(m_fileNames.front()))) {
            QImageReader reader(QString::fromStdU16String(m_fileNames.front()));
            loaded = reader.read();
        }
        if (!loaded.isNull())
            picture = Shrunk(loaded);
        if (!picture.isNull() && source == IBrowserDragSource::eNoView) {
            m_nHotSpotX = picture.width() / 2;
            m_nHotSpotY = picture.height() / 2;
        }
    } else {
        picture = Shrunk(picture.toImage());
    }
    int iconId = 0;
    if (picture.isNull()) {
        const int side = several ? kSeveralIconSide : kIconSide;
        if (imageFile)
            iconId = kImageFileIcon;
        else if (rawScan || fromSecond)
            iconId = several ? kRawScanFilesIcon : kRawScanIcon;
        else
            iconId = several ? kFilesIcon : kFileIcon;
        picture = Icon(iconId, side);
        m_nHotSpotX = side / 2;
        m_nHotSpotY = side / 2;
    }
    m_dragImage.m_iconId = iconId;
    m_dragImage.m_picture = picture;
}

bool CAppOleDropTarget::OnDragEnter(QWidget* window, const QMimeData* data, unsigned keyState, QPoint globalPoint) {
    if (!CanAccept(window, data, keyState, globalPoint))
        return false;
    BuildDragImage(data);
    if (m_dragImage.IsValid()) {
        const int icon = m_dragImage.m_iconId;
        m_dragImage.Begin(m_dragImage.m_picture, QPoint(m_nHotSpotX, m_nHotSpotY), globalPoint);
        m_dragImage.m_iconId = icon;
    }
    return true;
}

bool CAppOleDropTarget::OnDragOver(QWidget* window, const QMimeData* data, unsigned keyState, QPoint globalPoint) {
    if (!CanAccept(window, data, keyState, globalPoint))
        return false;
    m_dragImage.Move(globalPoint);
    return true;
}

void CAppOleDropTarget::OnDragLeave(QWidget*) {
    m_dragImage.End();
    m_fileNames.clear();
}

bool CAppOleDropTarget::OnDrop(QWidget* window, const QMimeData* data, QPoint point) {
    if ((m_isQuitting && m_isQuitting()) || !window)
        return false;
    const bool accepted = CanAccept(window, data, 0, point);
    const std::vector<std::u16string> names = m_fileNames;
    ResetDrag(true);
    if (!accepted)
        return false;
    IBrowserDragSource* browser = GetBrowser();
    if (browser && window == browser->GetViewWindow(IBrowserDragSource::eSecondView))
        return true;
    const bool ontoPreview = m_pPreviewWindow && window == m_pPreviewWindow;
    if (IsInternalDrag(data)) {
        const IBrowserDragSource::EView source = browser->GetDragSourceView();
        if (source == IBrowserDragSource::eFirstView)
            return m_previewDrop ? m_previewDrop(data) : false;
        if (source == IBrowserDragSource::eSecondView && ontoPreview && browser->OpenSelectedImage())
            return true;
        return browser->DropOnFirstView(data);
    }
    if (!ontoPreview || names.empty())
        return false;
    if (m_openDroppedFile && m_openDroppedFile(names.front()))
        window->update();
    return true;
}
