#include "ui/frame/BatchList.h"

#include <algorithm>
#include <memory>
#include <new>
#include <vector>

#include <QPainter>

#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "settings/ImageDescription.h"
#include "tables/BatchRecordKeys.h"
#include "tables/CoreRecordKeys.h"
#include "ui/frame/BatchItem.h"
#include "ui/frame/BatchLinks.h"
#include "ui/frame/TransparentBitmap.h"
#include "ui/kit/Rect.h"
#include "ui/kit/ResourceImages.h"
#include "ui/kit/WindowGeometry.h"

namespace {

constexpr long kBatchListVersion = 1;

QRect BatchEdges(int left, int top, int right, int bottom) { return CRect(left, top, right, bottom).ToQRect(); }

} // namespace

CBatchList::CBatchList(QWidget* parent) : CGenericListBox<CBatchItem>(parent) {
    for (std::size_t i = 0; i < kStateIcons.size(); ++i) {
        const QPixmap icon = LoadResourceIcon(kStateIcons[i]);
        m_icons[i] = icon.isNull() ? icon : icon.scaled(16, 16, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
}

CBatchList::~CBatchList() { DeleteAll(); }

int CBatchList::AddEmptyLine() { return AddLine(); }

int CBatchList::AddItem(CBatchItem* item) {
    const int index = AddEmptyLine();
    if (index == LB_ERR || index == LB_ERRSPACE)
        return index;
    SetLineData(index, item);
    return index;
}

void CBatchList::AddLoadedItem(CBatchItem* item) {
    const int index = AddItem(item);
    if (index == LB_ERR || index == LB_ERRSPACE)
        delete item;
}

void CBatchList::SetItemState(int index, std::int32_t state) {
    if (CBatchItem* item = GetItem(index)) {
        item->SetState(state);
        viewport()->update();
    }
}

CBatchItem* CBatchList::GetFirstSelectedItem() const {
    const int index = GetFirstSelected();
    return index < 0 ? nullptr : GetItem(index);
}

std::uint32_t CBatchList::GetTotalByteSize(int from, bool all) const {
    std::uint32_t total = 0;
    for (int index = std::max(from, 0); index < GetCount(); ++index) {
        const CBatchItem* item = GetItem(index);
        if (item && (all || item->GetState() == CBatchItem::eWaiting))
            total += item->GetByteSize();
    }
    return total;
}

std::int32_t CBatchList::GetTotalSeconds(int from, bool all) const {
    std::int32_t total = 0;
    for (int index = std::max(from, 0); index < GetCount(); ++index) {
        const CBatchItem* item = GetItem(index);
        if (!item)
            continue;
        const std::int32_t state = item->GetState();
        if (!all && state != CBatchItem::eWaiting && state != CBatchItem::eDone)
            continue;
        if (state == CBatchItem::eDone)
            total += static_cast<std::int32_t>((item->GetElapsedMs() + 500u) / 1000u);
        else
            total += item->GetEstimatedSeconds();
    }
    return total;
}

void CBatchList::DeleteSelected() {
    int reselect = -1;
    for (int index = GetCount() - 1; index >= 0; --index) {
        if (!IsSelected(index))
            continue;
        if (DeleteItem(index) == LB_ERR)
            break;
        reselect = std::max(index - 1, 0);
    }
    if (reselect >= 0 && reselect < GetCount())
        item(reselect)->setSelected(true);
}

void CBatchList::Save(CKeyCoder* coder) {
    if (!coder)
        return;
    std::vector<CStreamable*> items;
    for (int index = 0; index < GetCount(); ++index)
        items.push_back(GetItem(index));
    coder->WriteLong(kStreamableVersionKey, kBatchListVersion);
    if (!items.empty())
        coder->WriteObjectList(kBatchListKey, items.data(), static_cast<int>(items.size()));
}

void CBatchList::Load(CKeyCoder* coder) {
    m_loadedWhole = coder != nullptr;
    if (!coder)
        return;
    while (GetCount() > 0 && DeleteItem(GetCount() - 1) != LB_ERR) {
    }
    unsigned count = 0;
    coder->ReadObjectList(kBatchListKey, nullptr, &count);
    if (count == 0)
        return;
    std::vector<std::unique_ptr<CBatchItem>> items;
    std::vector<CStreamable*> targets;
    try {
        items.reserve(count);
        targets.reserve(count);
        for (unsigned i = 0; i < count; ++i) {
            items.push_back(std::make_unique<CBatchItem>());
            targets.push_back(items.back().get());
        }
    } catch (const std::bad_alloc&) {
        m_loadedWhole = false;
        return;
    }
    coder->ReadLong(kStreamableVersionKey);
    unsigned filled = count;
    coder->ReadObjectList(kBatchListKey, targets.data(), &filled);
    if (filled < count)
        m_loadedWhole = false;
    for (unsigned i = 0; i < filled && i < items.size(); ++i) {
        if (items[i]->WasReadWhole())
            AddLoadedItem(items[i].release());
        else
            m_loadedWhole = false;
    }
}

void CBatchList::ReadFromStream(CStream* stream) {
    m_loadedWhole = stream != nullptr;
    if (!stream)
        return;
    while (GetCount() > 0 && DeleteItem(GetCount() - 1) != LB_ERR) {
    }
    std::int16_t count = ::ReadShort(stream);
    if (count < 0 || count > kMaxBinaryCount) {
        stream->SetBigEndian(false);
        stream->Seek(0);
        count = ::ReadShort(stream);
    }
    if (count < 0)
        m_loadedWhole = false;
    for (int i = 0; i < count; ++i) {
        auto item = std::make_unique<CBatchItem>();
        if (stream->GetPosition() >= stream->GetLength() || !item->ReadFromStream(stream)) {
            m_loadedWhole = false;
            break;
        }
        AddLoadedItem(item.release());
    }
}

CBatchList::SLineTexts CBatchList::GetLineTexts(int index) const {
    SLineTexts texts;
    const CBatchItem* entry = GetItem(index);
    if (!entry)
        return texts;
    IBatchLinks& links = GetBatchLinks();
    QString prefix;
    if (links.HasPreviewWindow()) {
        CImageData* current = links.GetImageData();
        if (current && links.GetFeederType(current) != 0 && entry->GetDescription())
            prefix = QString::asprintf(entry->GetDescription()->m_feederPosition < 10 ? "0%d " : "%d ",
                                       static_cast<int>(entry->GetDescription()->m_feederPosition));
    }
    texts.name = prefix + QString::fromStdU16String(entry->GetDestination());
    texts.size = FormatMegabytes(entry->GetByteSize()) + QStringLiteral(" MB");
    texts.time = FormatHMS(entry->GetShownSeconds());
    return texts;
}

QString CBatchList::GetLineText(int index) const {
    const SLineTexts texts = GetLineTexts(index);
    QStringList shown;
    for (const QString& text : {texts.name, texts.size, texts.time})
        if (!text.isEmpty())
            shown << text;
    return shown.join(QStringLiteral(", "));
}

int CBatchList::MeasureItem(int /*index*/) const { return kLineHeight; }

void CBatchList::DrawItem(QPainter& painter, const QRect& rect, int index, bool selected) {
    const CBatchItem* entry = GetItem(index);
    if (!entry)
        return;
    const CRect r(rect);
    COwnerDrawItem ownerItem{r, selected, false};
    QColor oldBackground;
    QColor oldText;
    QColor fill = QColor::fromRgb(kBackgroundColor & 0xFF, (kBackgroundColor >> 8) & 0xFF,
                                  (kBackgroundColor >> 16) & 0xFF);
    painter.save();
    painter.setPen(palette().color(QPalette::Text));
    PrepareOwnerDrawColors(&painter, ownerItem, oldBackground, oldText, fill);
    const int state = std::clamp<int>(entry->GetState(), 0, 3);
    if (!m_icons[state].isNull()) {
        painter.fillRect(QRect(r.left + 4, r.top + 1, 16, 16), fill);
        painter.drawPixmap(QRect(r.left + 4, r.top + 1, 16, 16), m_icons[state]);
    }
    const SLineTexts texts = GetLineTexts(index);
    const QFontMetrics metrics(painter.font());
    const QRect nameRect = BatchEdges(r.left + 24, r.top + 2, r.right - 120, r.bottom);
    painter.drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine,
                     metrics.elidedText(texts.name, Qt::ElideMiddle, nameRect.width()));
    const int sizeLeft = r.right - 116;
    const int sizeWidth = metrics.horizontalAdvance(QStringLiteral("1000.00 MB"));
    const QRect sizeRect = BatchEdges(sizeLeft, r.top + 2, sizeLeft + sizeWidth, r.bottom);
    painter.drawText(sizeRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, texts.size);
    const QRect timeRect = BatchEdges(sizeLeft + sizeWidth + 4, r.top + 2, r.right - 4, r.bottom);
    painter.drawText(timeRect, Qt::AlignRight | Qt::AlignVCenter | Qt::TextSingleLine, texts.time);
    DrawSelectionFrame(&painter, ownerItem);
    painter.restore();
}

void ReadBatchListPreset(int kind, void* source, void* context) {
    auto* list = static_cast<CBatchList*>(context);
    if (!list || !source)
        return;
    if (kind == 1)
        list->Load(static_cast<CKeyCoder*>(source));
    else
        list->ReadFromStream(static_cast<CStream*>(source));
}

void WriteBatchListPreset(CKeyCoder* document, void* context) {
    if (auto* list = static_cast<CBatchList*>(context))
        list->Save(document);
}
