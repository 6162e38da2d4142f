// Fuzzes what the camera object makes of a device it meets: the INQUIRY data of a device
// (identification from inquiry, with the back's identity pages behind it), the identity,
// version and info texts, the capture state and pre-check, the back parameter record read
// from the EEPROM page, and a body name as a shot file carries it. Byte 0 picks the back family, the next 96 bytes are the INQUIRY data, the next
// length byte and bytes the identity page and the EEPROM page, and the rest the body name.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/BodyAllowed.h"
#include "camera/capture/Camera.h"
#include "camera/commands/BackParameterRecord.h"
#include "camera/commands/CameraHW.h"
#include "core/Mutex.h"
#include "devices/BackModelName.h"
#include "testing/ManualClock.h"
#include "testing/RecordingTransport.h"
#include "testing/SimulatedCameraBack.h"

namespace {

constexpr int kIdentityFamilies[] = {3, 4, 5, 7, 8};

class CFuzzCamera : public CCamera {
public:
    explicit CFuzzCamera(CManualClock& clock) : CCamera(nullptr), m_clock(clock) {}
    std::uint32_t GetTickCount() override { return m_clock.Now(); }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool QueryOption4(CStream*&) override { return false; }
    bool QueryOption5(CStream*&) override { return false; }
    void ReleaseStream(CStream* stream) override { (void)stream; }
    using CCamera::SetStoredFrameSize;

private:
    CManualClock& m_clock;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1 + 96)
        return 0;
    const int family = kIdentityFamilies[data[0] % 5];
    std::vector<std::uint8_t> inquiry(data + 1, data + 97);
    std::size_t at = 97;

    CManualClock clock(1000);
    auto back = std::make_shared<CSimulatedCameraBack>(&clock);
    back->LoadFamily(family);
    for (std::uint8_t code : {std::uint8_t{0x20}, std::uint8_t{0x24}}) {
        if (at >= size)
            break;
        const std::size_t count = data[at++];
        const std::size_t length = std::min<std::size_t>(count * 2u, size - at);
        std::vector<std::uint8_t> image(data + at, data + at + length);
        if (!image.empty())
            image[0] = code;
        back->SetPage(code, std::move(image));
        at += length;
    }
    auto bus = std::make_shared<CSimulatedBus>();
    bus->Attach(CDeviceID(0, 1), back);
    CRecordingTransport transport(bus);
    transport.SetDeviceID(CDeviceID(0, 1));

    CFuzzCamera camera(clock);
    camera.GetHW()->SetClock(&clock);
    camera.GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
    std::string id;
    std::string model;
    camera.IdentifyFromInquiry(inquiry.data(), &transport, id, model);
    camera.Connect(&transport, true);
    camera.GetBackIdentity(id, model);
    std::string a, b, c, d;
    int sensor = 0;
    camera.GetBackVersionTexts(a, b, c);
    camera.GetBackInfoTexts(a, b, c, d, sensor);
    camera.GetCaptureState(true);
    camera.SetStoredFrameSize(4098, 5458);
    camera.SetCameraBodyCode(120);
    camera.SetCaptureMode(0);
    for (int kind = 0; kind <= 3; ++kind)
        camera.CanCapture(kind, kind == 2);
    for (const bool fromBack : {false, true}) {
        CBackParameterRecord record;
        if (record.ReadEEPROMData(*camera.GetHW(), fromBack))
            id += static_cast<char>(record.entries[15].c + record.fullEntries[3].c + record.signature);
    }

    const std::string text(reinterpret_cast<const char*>(data + at), size - at);
    const std::int32_t body = ParseCameraBodyName(text);
    GetCameraBodyName(body);
    IsBodyAllowed(false, &camera, body);
    IsBodyAllowed(true, &camera, body);
    return 0;
}
