// A simulated SCSI target for tests: it answers INQUIRY from its identity, TEST UNIT READY with
// good status, and any other command with the replies a test queued for it (in order), else
// with CHECK CONDITION, ILLEGAL REQUEST / invalid command operation code. Subclasses answer
// commands of their own by overriding Execute.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

struct SSimCommand {
    std::vector<std::uint8_t> cdb;
    std::uint32_t dataLength = 0;
    bool dataOut = false;
    std::vector<std::uint8_t> dataOutBytes; // what the host sent, for data-out commands
    bool async = false;
    // Where the host's data buffer lies (0 without one), to tell the host's buffers apart.
    std::uintptr_t dataAddress = 0;
};

// How a command ends apart from its answer: answered, never (the request times out), or with the
// device gone from the bus.
enum class ESimFate { eAnswer, eTimeOut, eVanish };

struct SSimReply {
    std::int16_t status = 0;
    std::vector<std::uint8_t> dataIn;
    std::vector<std::uint8_t> sense; // fixed-format sense data, for status 2
    ESimFate fate = ESimFate::eAnswer;
};

class CSimulatedDevice {
public:
    CSimulatedDevice(std::uint8_t peripheralType, std::string vendor, std::string product,
                     std::string revision = "1.00");
    virtual ~CSimulatedDevice() = default;

    virtual SSimReply Execute(const SSimCommand& command);
    // Whether the answer of the last asynchronous command may be handed over yet.
    virtual bool IsAsyncAnswerReady() { return true; }

    // The next command that is not INQUIRY or TEST UNIT READY gets this reply.
    void QueueReply(SSimReply reply) { fQueued.push_back(std::move(reply)); }
    std::size_t QueuedReplies() const { return fQueued.size(); }

    // Standard INQUIRY data of `length` bytes: type, vendor (8), product (16), revision (4).
    std::vector<std::uint8_t> InquiryData(std::uint32_t length) const;
    // Fixed-format sense data of 18 bytes with the key, additional sense code and qualifier.
    static std::vector<std::uint8_t> SenseData(std::uint8_t key, std::uint8_t asc, std::uint8_t ascq = 0);

    // Descriptor-format sense data (response code 0x72) of 8 bytes.
    static std::vector<std::uint8_t> DescriptorSenseData(std::uint8_t key, std::uint8_t asc,
                                                         std::uint8_t ascq = 0);

    const std::vector<SSimCommand>& Received() const { return fReceived; }
    // A long run keeps no record of the commands.
    void SetRecording(bool record) { fRecording = record; }

protected:
    void Record(const SSimCommand& command) {
        if (fRecording)
            fReceived.push_back(command);
    }
    bool HasQueuedReply() const { return !fQueued.empty(); }
    SSimReply TakeQueuedReply();

private:
    std::uint8_t fType;
    std::string fVendor;
    std::string fProduct;
    std::string fRevision;
    std::deque<SSimReply> fQueued;
    std::vector<SSimCommand> fReceived;
    bool fRecording = true;
};
