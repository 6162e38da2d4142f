// A simulated SCSI film scanner: INQUIRY, TEST UNIT READY, REQUEST SENSE, MODE SENSE and MODE
// SELECT (pages kept by page code), READ and WRITE BUFFER (one buffer) and READ(10) of image
// data, which answers the no-data marker (four 0xFF bytes, a short transfer) until the data is
// ready. Every command block is recorded; queued replies (busy, given sense, short answers, a
// time-out, the device vanishing) take the place of the next answers. Scanner models derive
// from it and answer commands of their own in Answer.
#pragma once

#include <map>

#include "testing/SimulatedDevice.h"

class CSimulatedScsiScanner : public CSimulatedDevice {
public:
    explicit CSimulatedScsiScanner(std::string vendor = "QUORAX", std::string product = "Sindral 4000",
                                   std::string revision = "1.20");

    SSimReply Execute(const SSimCommand& command) override final;

    // Image data for READ(10); the first `markerReads` reads answer the no-data marker.
    void SetImageData(std::vector<std::uint8_t> data, int markerReads = 0);
    void SetModePage(std::uint8_t page, std::vector<std::uint8_t> bytes) {
        fModePages[page] = std::move(bytes);
    }
    const std::vector<std::uint8_t>& GetModePage(std::uint8_t page) { return fModePages[page]; }
    const std::vector<std::uint8_t>& GetBuffer() const { return fBuffer; }
    // From now on every command finds the device gone.
    void Vanish() { fGone = true; }
    // While silent every command finds the device gone, as when it is unplugged or restarts;
    // it answers again once the silence ends.
    void SetSilent(bool silent) { fSilent = silent; }
    bool IsSilent() const { return fSilent; }

    // Queued replies for the common cases.
    void QueueBusy() { QueueReply({8, {}, {}, ESimFate::eAnswer}); }
    void QueueSense(std::vector<std::uint8_t> sense) {
        QueueReply({2, {}, std::move(sense), ESimFate::eAnswer});
    }
    void QueueShortAnswer(std::vector<std::uint8_t> data) { QueueReply({0, std::move(data), {}}); }
    void QueueTimeOut() { QueueReply({0, {}, {}, ESimFate::eTimeOut}); }
    void QueueVanish() { QueueReply({0, {}, {}, ESimFate::eVanish}); }

protected:
    // The answer to a command that no queued reply took.
    virtual SSimReply Answer(const SSimCommand& command);

private:
    SSimReply IllegalRequest(std::uint8_t asc);

    std::map<std::uint8_t, std::vector<std::uint8_t>> fModePages;
    std::vector<std::uint8_t> fBuffer;
    std::vector<std::uint8_t> fImage;
    std::size_t fImageOffset = 0;
    int fMarkerReads = 0;
    std::vector<std::uint8_t> fLastSense;
    bool fGone = false;
    bool fSilent = false;
};
