// Feeds the input as one received data message to the dispatcher, with a parser whose
// handlers read every field of the event they get and turn its nick names into their
// display form, and to the drain through a queued data message.
#include <cstddef>
#include <cstdint>

#include "remote/CameraSetupEvents.h"
#include "remote/EventParser.h"
#include "remote/RemoteText.h"
#include "remote/SessionEvents.h"
#include "remote/TQRPServer.h"

namespace {

class CReadingParser : public CEventParser {
public:
    void OnLogonRequest(CEventLogonRequest* event, CProtocolIdent*, std::int32_t) override {
        Touch(MakeDisplayNickName(event->m_sNickName));
        Touch(event->ToString());
    }
    void OnVantrelLogoffRequest(CEventVantrelLogoffRequest* event, CProtocolIdent*, std::int32_t) override {
        Touch(MakeDisplayNickName(event->m_sNickName));
    }
    void OnUnknownEvent(CEventHeader* event, CProtocolIdent*, std::int32_t) override { Touch(event->ToString()); }
    void OnGetCameraSetupResponse(CEventGetCameraSetupResponse* event, CProtocolIdent*, std::int32_t) override {
        Touch(event->ToString());
        (void)event->Clone();
    }

private:
    static void Touch(const std::string& text) {
        volatile std::size_t size = text.size();
        (void)size;
    }
};

class CFuzzIdent : public CProtocolIdent {
public:
    std::int32_t GetEventMessageId() const override { return 2; }
    std::int32_t GetLogonMessageId() const override { return 1; }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CReadingParser parser;
    const auto length = static_cast<std::int32_t>(size);
    const std::int32_t userId = size > 0 ? data[0] % 4 - 1 : 0;
    DispatchDataMessage(data, length, nullptr, userId, false);

    CFuzzIdent ident;
    ident.SetCallback(DispatchDataMessage);
    ident.GetQueue().Push(new CDataMessage(data, length, userId, &ident));
    ProcessDataMessages(ident);
    return 0;
}
