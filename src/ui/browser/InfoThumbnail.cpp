#include "ui/browser/InfoThumbnail.h"

#include <exception>
#include <new>

#include <QPainter>

#include "core/MessageBox.h"
#include "imagefiles/RawImageFile.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"
#include "ui/kit/ImageDIB.h"

namespace {

constexpr int kThumbnailNameId = 1012;
constexpr int kThumbnailSizeId = 1665;
constexpr int kThumbnailLimitId = 1682;

// A control of the window itself, not of its pages.
QRect ThumbnailScreenRect(const QWidget* window, int id) {
    const QWidget* control =
        window ? window->findChild<QWidget*>(QString::number(id), Qt::FindDirectChildrenOnly) : nullptr;
    if (!control)
        return {};
    return QRect(control->mapToGlobal(QPoint(0, 0)), control->size());
}

// A framework exception shows its own report when it carries one; without, a file exception
// shows the file text and a memory or other framework exception the memory text. Any other
// exception shows the file text too, since reading the file is all the render does.
void ReportThumbnailFailure(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const CFileException& e) {
        if (!e.GetDescription().empty())
            AppMessageBox(Utf8StringToWide(e.GetDescription()), MB_OK);
        else
            ReportFileFailure();
    } catch (const CFrameworkException& e) {
        if (!e.GetDescription().empty())
            AppMessageBox(Utf8StringToWide(e.GetDescription()), MB_OK);
        else
            ReportOutOfMemory();
    } catch (const std::bad_alloc&) {
        ReportOutOfMemory();
    } catch (...) {
        ReportFileFailure();
    }
}

} // namespace

CThumbnail::CThumbnail(QWidget* parent) : QWidget(parent) {}

CThumbnail::~CThumbnail() = default;

int CThumbnail::ViewWidth(int blockHeight, int imageWidth, int imageHeight, int limit) {
    if (imageHeight <= 0)
        return 0;
    int width = static_cast<int>(static_cast<std::int64_t>(blockHeight) * imageWidth / imageHeight);
    if (limit > 0 && width > limit)
        width = limit;
    return width;
}

bool CThumbnail::Render(CRawImageFile* file) {
    if (!file)
        return true;
    if (!m_pixels) {
        m_pixels.reset(new (std::nothrow) std::uint8_t[kBufferBytes]);
        if (!m_pixels)
            return false;
    }
    bool created = false;
    if (!m_image) {
        m_image = std::make_unique<CImageDIB>();
        created = true;
    }
    std::int32_t width = kLargestSide;
    std::int32_t height = kLargestSide;
    std::int16_t result = -1;
    try {
        bool fromCache = false;
        result = file->GetThumbnailPixels(&width, &height, m_pixels.get(), &fromCache, nullptr);
    } catch (...) {
        ReportThumbnailFailure(std::current_exception());
        return false;
    }
    if (result != 0 || width <= 0 || height <= 0 || width > kLargestSide * 4 ||
        static_cast<std::int64_t>(width) * height * 3 > kBufferBytes)
        return false;

    if (created ? !m_image->Create(32, width, height) : !m_image->SetSize(width, height))
        return false;
    if (!m_image->HasPixels())
        return false;

    // Sized only once the picture is made, so that a failed render keeps the old size.
    QWidget* window = parentWidget() ? parentWidget()->window() : nullptr;
    const QRect name = ThumbnailScreenRect(window, kThumbnailNameId);
    const QRect size = ThumbnailScreenRect(window, kThumbnailSizeId);
    const QRect limit = ThumbnailScreenRect(window, kThumbnailLimitId);
    const QPoint own = mapToGlobal(QPoint(0, 0));
    const int blockHeight = size.isNull() || name.isNull() ? this->height() : size.bottom() + 1 - name.top();
    const int widthLimit = !limit.isNull() && own.x() < limit.left() ? limit.left() - own.x() : 0;
    resize(ViewWidth(blockHeight, width, height, widthLimit), blockHeight);

    // RGB triplets become blue, green, red and an opaque fourth byte (the picture is drawn as
    // 32-bit RGB, whose fourth byte must be 255); rows run top-down in the picture's order.
    const std::uint32_t rowBytes = m_image->GetRowBytes();
    for (int row = 0; row < height; ++row) {
        const int target = m_image->IsBottomUp() ? height - 1 - row : row;
        std::uint8_t* out = m_image->GetPixels() + static_cast<std::size_t>(target) * rowBytes;
        const std::uint8_t* in = m_pixels.get() + static_cast<std::size_t>(row) * width * 3;
        for (int x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[2];
            out[1] = in[1];
            out[2] = in[0];
            out[3] = 0xFF;
        }
    }
    return true;
}

void CThumbnail::Repaint() {
    update();
    repaint();
}

void CThumbnail::paintEvent(QPaintEvent* event) {
    (void)event;
    if (!m_image || !m_image->HasPixels())
        return;
    QPainter painter(this);
    m_image->Draw(&painter, CRect(0, 0, width(), height()), CRect(0, 0, m_image->GetWidth(), m_image->GetHeight()));
}
