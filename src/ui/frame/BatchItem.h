// CBatchItem: one entry of the batch list, a frozen copy of the correction record and image
// description that were current when it was made, with the path its scan is written to, its
// state in the run and the time the scan took. Keyed form ("streamableVersion",
// "FileSpecification", "ImageCorrection", "ImageDescription") and the older binary form.
#pragma once

#include <cstdint>
#include <string>

#include "core/Streamable.h"

class CImageCorrection;
class CImageData;
class CImageDescription;

class CBatchItem : public CStreamable {
public:
    enum EState : std::int32_t { eWaiting = 0, eScanning = 1, eDone = 2, eFailed = 3 };
    static constexpr std::int8_t kVersion = 1;
    // The longest destination of the binary form, its ending 0 included.
    static constexpr int kBinaryPathLimit = 260;

    // An entry with its own copies of the correction and description. A description without
    // a positive crop width or height first sets the source's crop to the whole source.
    CBatchItem(const std::u16string& destination, CImageCorrection* correction, CImageDescription* description,
               CImageData* source);
    // An empty entry over the application's current image data, to be read.
    CBatchItem();
    CBatchItem(const CBatchItem& other);
    CBatchItem& operator=(const CBatchItem& other);
    ~CBatchItem() override;

    std::int8_t GetVersion() override { return kVersion; }
    int GetClassTag() override { return 0; }
    // Keyed form. Decode answers -1 (and leaves the destination empty) when the archive holds
    // no file specification: such an element is not an entry.
    int Encode(CKeyCoder* coder) override;
    int Decode(CKeyCoder* coder) override;
    // Binary form. Reading answers false when the stream ended inside the entry.
    void WriteToStream(CStream* stream) override;
    bool ReadFromStream(CStream* stream) override;

    const std::u16string& GetDestination() const { return m_destination; }
    void SetDestination(const std::u16string& destination) { m_destination = destination; }
    CImageCorrection* GetCorrection() const { return m_correction; }
    CImageDescription* GetDescription() const { return m_description; }
    CImageData* GetSource() const { return m_source; }
    // The drive part of the destination ("C:" of "C:\scans\a.tif"); empty for other paths.
    std::u16string GetDestinationDrive() const;

    // The output size of the description for the correction's colour mode; 0 without one.
    std::uint32_t GetByteSize() const;
    // The source scanner's estimate; 0 without source, description or scanner.
    std::int32_t GetEstimatedSeconds() const;
    // The seconds shown and totalled: a done entry with a measured time counts it (rounded
    // half up), every other entry its estimate.
    std::int32_t GetShownSeconds() const;

    std::int32_t GetState() const { return m_state; }
    void SetState(std::int32_t state) {
        if (m_state != state)
            m_state = state;
    }
    bool IsReplaceConfirmed() const { return m_replaceConfirmed; }
    void SetReplaceConfirmed() { m_replaceConfirmed = true; }
    std::uint32_t GetElapsedMs() const { return m_elapsedMs; }
    void SetElapsedMs(std::uint32_t ms) { m_elapsedMs = ms; }
    std::int16_t GetErrorCause() const { return m_errorCause; }
    // False after a Decode or ReadFromStream that found no whole entry.
    bool WasReadWhole() const { return m_readWhole; }
    void SetErrorCause(std::int16_t cause) { m_errorCause = cause; }

    // The save dialog (slot 1, the main window as parent): true when a file was chosen, which
    // becomes the destination.
    bool ChooseDestination();
    // Clears the cause and the timings, then ApplyToPreview(0, keepView).
    int PrepareAndApply(bool keepView);
    // Makes the entry's setup the current one and turns, refreshes or rescans the preview as
    // needed: -1 when applied, 0 without a preview window. The preview's render is stopped
    // before the setup changes. The apply waits for the preview with the event loop running;
    // an apply asked for meanwhile is refused (0) and leaves the setup alone: its caller asks
    // again once the first one has ended.
    int ApplyToPreview(int updateArgument, bool keepView);

private:
    void EnsureRecords();
    bool ReadBinaryForm(CStream* stream);
    void CopyFrom(const CBatchItem& other);

    CImageData* m_source = nullptr;
    CImageCorrection* m_correction = nullptr;
    CImageDescription* m_description = nullptr;
    std::u16string m_destination;
    std::int32_t m_state = eWaiting;
    bool m_replaceConfirmed = false;
    std::uint32_t m_elapsedMs = 0;
    std::int16_t m_errorCause = 0;
    bool m_readWhole = true;
};

// The quarter turns from the current rotation to the entry's: 0 none, 1 one turn of +90
// degrees, 2 two turns of +90 degrees, 3 one turn of -90 degrees.
int BatchRotationTurns(int currentRotation, int entryRotation);
// The destination as the binary form stores it: UTF-8 up to its ending 0. Longer texts keep
// their first whole characters within the limit; the rest is skipped up to the 0. False when
// the stream ends before the 0.
bool ReadBatchDestination(CStream* stream, std::u16string& destination);
// Gives the remembered-folder slot `to` the folder of slot `from` when it has none.
void FillBatchLocation(int to, int from);
