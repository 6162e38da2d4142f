#include "ui/frame/BatchItem.h"

#include <new>

#include "core/FileSpec.h"
#include "core/ForwardingStream.h"
#include "core/KeyCoder.h"
#include "core/MessageBox.h"
#include "core/PathHelpers.h"
#include "core/ResourceText.h"
#include "core/Stream.h"
#include "pipeline/ImageData.h"
#include "pipeline/SetupCopy.h"
#include "platform/FrameworkException.h"
#include "platform/StringConversions.h"
#include "settings/ImageCorrection.h"
#include "settings/ImageDescription.h"
#include "tables/BatchRecordKeys.h"
#include "tables/CoreRecordKeys.h"
#include "tasks/LocationManager.h"
#include "ui/frame/BatchLinks.h"
#include "ui/kit/KSFileDialog.h"

namespace {

constexpr unsigned kBatchOutOfMemoryText = 41787;
constexpr unsigned kBatchFileFailedText = 41789;

bool HasPositiveCrop(const CImageDescription* description) {
    return description->m_cropRight - description->m_cropLeft > 0.0f &&
           description->m_cropBottom - description->m_cropTop > 0.0f;
}

// The stream's remaining byte count; 0 when the position is past its end.
int BatchBytesLeft(CStream* stream) {
    const int left = stream->GetLength() - stream->GetPosition();
    return left > 0 ? left : 0;
}

// Reads through to another stream and notes a read that asked for more than was left.
class CBatchReadGuard : public CForwardingStream {
public:
    explicit CBatchReadGuard(CStream* inner) : CForwardingStream(inner, false) {}
    void Read(void* destination, int count) override {
        if (count > BatchBytesLeft(Inner()))
            m_short = true;
        Inner()->Read(destination, count);
    }
    bool WasShort() const { return m_short; }

private:
    bool m_short = false;
};

} // namespace

int BatchRotationTurns(int currentRotation, int entryRotation) {
    const int turns = ((entryRotation - currentRotation) / 90) % 4;
    return turns < 0 ? turns + 4 : turns;
}

bool ReadBatchDestination(CStream* stream, std::u16string& destination) {
    std::string bytes;
    bool ended = false;
    while (BatchBytesLeft(stream) > 0) {
        const std::uint8_t byte = ReadByte(stream);
        if (byte == 0) {
            ended = true;
            break;
        }
        if (static_cast<int>(bytes.size()) < CBatchItem::kBinaryPathLimit - 1)
            bytes.push_back(static_cast<char>(byte));
    }
    if (!ended)
        return false;
    // A cut inside a UTF-8 sequence drops the partial character.
    std::size_t end = bytes.size();
    std::size_t start = end;
    while (start > 0 && (static_cast<std::uint8_t>(bytes[start - 1]) & 0xC0) == 0x80)
        --start;
    if (start > 0) {
        const auto lead = static_cast<std::uint8_t>(bytes[start - 1]);
        const std::size_t need = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
        if (need > 1 && end - (start - 1) < need)
            end = start - 1;
    }
    bytes.resize(end);
    destination = Utf8StringToWide(bytes);
    return true;
}

void FillBatchLocation(int to, int from) {
    CLocationManager& locations = GetFileDialogLocations();
    if (!locations.GetLocation(static_cast<std::uint32_t>(to)).empty())
        return;
    std::u16string folder = locations.GetLocation(static_cast<std::uint32_t>(from));
    if (folder.empty())
        return;
    if (folder.back() != u'/')
        folder.push_back(u'/');
    locations.SetLocation(static_cast<std::uint32_t>(to), folder);
}

CBatchItem::CBatchItem(const std::u16string& destination, CImageCorrection* correction,
                       CImageDescription* description, CImageData* source)
    : m_source(source), m_destination(destination) {
    EnsureRecords();
    if (description && !HasPositiveCrop(description) && source)
        source->SetCropToSource();
    CopySetupViaStream(m_correction, description, m_description, correction);
}

CBatchItem::CBatchItem() : m_source(GetBatchLinks().GetImageData()) {}

CBatchItem::CBatchItem(const CBatchItem& other) : CStreamable(other) { CopyFrom(other); }

CBatchItem& CBatchItem::operator=(const CBatchItem& other) {
    if (this != &other) {
        CStreamable::operator=(other);
        CopyFrom(other);
    }
    return *this;
}

CBatchItem::~CBatchItem() {
    delete m_correction;
    delete m_description;
}

void CBatchItem::CopyFrom(const CBatchItem& other) {
    m_state = other.m_state;
    m_replaceConfirmed = other.m_replaceConfirmed;
    m_elapsedMs = other.m_elapsedMs;
    m_errorCause = other.m_errorCause;
    m_destination = other.m_destination;
    m_source = other.m_source;
    EnsureRecords();
    CopySetupViaStream(m_correction, other.m_description, m_description, other.m_correction);
}

void CBatchItem::EnsureRecords() {
    if (!m_correction)
        m_correction = new CImageCorrection();
    if (!m_description) {
        m_description = new CImageDescription();
        m_description->SetDefaults();
    }
}

int CBatchItem::Encode(CKeyCoder* coder) {
    coder->WriteLong(kStreamableVersionKey, GetVersion());
    CFileSpec spec;
    SetFileSpecFromPath(m_destination, spec);
    coder->WriteObject(kFileSpecificationKey, &spec);
    if (m_correction)
        coder->WriteObject(kImageCorrectionKey, m_correction);
    if (m_description)
        coder->WriteObject(kImageDescriptionKey, m_description);
    return 0;
}

int CBatchItem::Decode(CKeyCoder* coder) {
    m_storedVersion = static_cast<std::int8_t>(coder->ReadLong(kStreamableVersionKey));
    EnsureRecords();
    m_state = eWaiting;
    m_replaceConfirmed = false;
    m_readWhole = coder->HasKey(kFileSpecificationKey);
    if (!m_readWhole) {
        m_destination.clear();
        return -1;
    }
    CFileSpec spec;
    coder->ReadObject(kFileSpecificationKey, &spec);
    m_destination = Utf8StringToWide(spec.GetFullPath());
    coder->ReadObject(kImageCorrectionKey, m_correction);
    coder->ReadObject(kImageDescriptionKey, m_description);
    return 0;
}

void CBatchItem::WriteToStream(CStream* stream) {
    WriteByte(stream, static_cast<std::uint8_t>(GetVersion()));
    WriteCString(stream, WideToUtf8String(m_destination).c_str());
    EnsureRecords();
    m_correction->WriteToStream(stream);
    m_description->WriteToStream(stream);
}

bool CBatchItem::ReadFromStream(CStream* stream) {
    m_readWhole = ReadBinaryForm(stream);
    return m_readWhole;
}

bool CBatchItem::ReadBinaryForm(CStream* stream) {
    EnsureRecords();
    m_state = eWaiting;
    m_replaceConfirmed = false;
    if (BatchBytesLeft(stream) < 1)
        return false;
    m_storedVersion = static_cast<std::int8_t>(ReadByte(stream));
    if (!ReadBatchDestination(stream, m_destination))
        return false;
    // The records are read into copies, so that a cut one leaves the entry's own as they were.
    CBatchReadGuard guarded(stream);
    CImageCorrection correction(*m_correction);
    if (!correction.ReadFromStream(&guarded) || guarded.WasShort())
        return false;
    CImageDescription description(*m_description);
    if (!description.ReadFromStream(&guarded) || guarded.WasShort())
        return false;
    *m_correction = correction;
    *m_description = description;
    return true;
}

std::u16string CBatchItem::GetDestinationDrive() const {
    if (m_destination.size() >= 2 && m_destination[1] == u':')
        return m_destination.substr(0, 2);
    return {};
}

std::uint32_t CBatchItem::GetByteSize() const {
    if (!m_description)
        return 0;
    return m_description->GetByteSize(m_correction ? m_correction->m_mode : 0);
}

std::int32_t CBatchItem::GetEstimatedSeconds() const {
    if (!m_source || !m_description)
        return 0;
    return GetBatchLinks().EstimateScanSeconds(m_source, m_description, GetByteSize());
}

std::int32_t CBatchItem::GetShownSeconds() const {
    if (m_state == eDone && m_elapsedMs != 0)
        return static_cast<std::int32_t>((m_elapsedMs + 500) / 1000);
    return GetEstimatedSeconds();
}

bool CBatchItem::ChooseDestination() {
    FillBatchLocation(1, 0);
    IBatchLinks& links = GetBatchLinks();
    std::u16string chosen;
    if (links.RunSaveDialog(links.GetMainWindow(), 1, m_destination, chosen) != 1)
        return false;
    m_destination = chosen;
    return true;
}

int CBatchItem::PrepareAndApply(bool keepView) {
    m_errorCause = 0;
    m_elapsedMs = 0;
    return ApplyToPreview(0, keepView);
}

namespace {
// An entry is being applied to the preview (the user interface thread's only).
bool g_applyingToPreview = false;
} // namespace

int CBatchItem::ApplyToPreview(int updateArgument, bool keepView) {
    IBatchLinks& links = GetBatchLinks();
    if (!links.HasPreviewWindow())
        return 0;
    // The wait for the preview below runs the event loop: a list key or click taken there
    // must not copy another setup over the one still being applied.
    if (g_applyingToPreview)
        return 0;
    struct CApplying {
        CApplying() { g_applyingToPreview = true; }
        ~CApplying() { g_applyingToPreview = false; }
    } applying;
    CImageData* current = links.GetImageData();
    CImageDescription* description = current ? current->GetDescription() : nullptr;
    CImageCorrection* correction = current ? current->GetCorrection() : nullptr;
    const bool autoFocus = description ? description->m_autoFocus : false;
    const bool noUpdate = links.GetNoUpdate();
    links.SetNoUpdate(true);
    if (description)
        description->m_autoFocus = false;
    try {
        EnsureRecords();
        const int oldRotation = description ? description->m_rotation : 0;
        const int turns = description ? BatchRotationTurns(oldRotation, m_description->m_rotation) : 0;
        // The preview's render reads the correction and description that the copy rewrites.
        links.StopPreviewRender();
        CopySetupViaStream(correction, m_description, description, m_correction);
        if (m_source)
            links.PrepareSource(m_source);
        bool feederChanged = false;
        if (links.HasBatchWindow() && links.GetBatchFeederPosition() != m_description->m_feederPosition) {
            links.SetBatchFeederPosition(m_description->m_feederPosition);
            if (m_source && links.GetFeederType(m_source) != 0) {
                links.RepaintBatchWindow();
                feederChanged = true;
            }
        }
        const bool newPreview = links.NeedsPrescan() || (feederChanged && !keepView);
        bool rotationHandled = false;
        if (turns != 0) {
            if (links.ViewHasImage() && !newPreview) {
                if (description)
                    description->m_rotation = static_cast<std::int16_t>(oldRotation);
                if (turns == 3) {
                    links.RotateLeft();
                } else {
                    for (int i = 0; i < turns; ++i)
                        links.RotateRight();
                }
                links.RequestUpdate(9999, 0);
                links.FitToPage();
                rotationHandled = true;
            } else {
                if (links.ViewHasImage())
                    links.RepaintViewWithoutImage();
                links.SetViewHasImage(false);
                feederChanged = true;
            }
        }
        if (!keepView) {
            int r = -1;
            if (!rotationHandled)
                r = links.StartPrescanIfNeeded(feederChanged);
            links.WaitForUpdateThread();
            links.UpdateTrackerRect();
            links.InvalidateView();
            if (!m_description->HasCropArea() && current)
                current->SetCropToSource();
            links.UpdateSetupControls();
            if (r == -1 && !rotationHandled)
                links.RequestUpdate(updateArgument, 0);
        }
    } catch (const std::bad_alloc&) {
        AppMessageBox(LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", kBatchOutOfMemoryText));
    } catch (const CMemoryException& error) {
        if (error.GetDescription().empty())
            AppMessageBox(
                LoadResourceText("Out of memory !. You should properly quit Vantrel asap.", kBatchOutOfMemoryText));
        else
            AppMessageBox(Utf8StringToWide(error.GetDescription()));
    } catch (const CFileException& error) {
        if (error.GetDescription().empty())
            AppMessageBox(LoadResourceText("A file read/write operation failed!.", kBatchFileFailedText));
        else
            AppMessageBox(Utf8StringToWide(error.GetDescription()));
    } catch (...) {
    }
    if (description)
        description->m_autoFocus = autoFocus;
    links.SetNoUpdate(noUpdate);
    return -1;
}
