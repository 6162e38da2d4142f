// Fuzzes what the camera makes of a back's answers to a chunked transfer and of a card's file
// name. Byte 0 picks the kind (read, write, verify), bytes 1 and 2 the length (little-endian,
// times 4), byte 3 the number n of scripted pieces; then three bytes per piece the back
// answers: the result (signed) and the length it reports (little-endian); later pieces are
// answered in full. What follows the n pieces is the name of a fetched file. The data buffer is exactly the length asked for, so a piece written
// past it is caught; a fetched name must come back plain.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "camera/capture/Camera.h"
#include "camera/capture/CameraHostContext.h"
#include "camera/commands/CameraHW.h"
#include "core/FileSpec.h"

namespace {

// A command layer answering each piece from the script, never touching more bytes than asked.
class CScriptedBack : public CCameraHW {
public:
    CScriptedBack(ICameraHWOwner* owner, const std::uint8_t* script, std::size_t size)
        : CCameraHW(owner), m_script(script), m_size(size) {}

    int ReadImageChunk(bool& end, void* data, std::uint32_t& length, bool first, bool async, int index,
                       bool allowQueue) override {
        (void)end, (void)first, (void)async, (void)index, (void)allowQueue;
        std::fill_n(static_cast<std::uint8_t*>(data), length, std::uint8_t{0x5A});
        return Answer(length);
    }
    int WriteLegacyBlock(const void* data, std::uint32_t& length, bool start) override {
        (void)start;
        const auto* bytes = static_cast<const std::uint8_t*>(data);
        for (std::uint32_t i = 0; i < length; ++i)
            m_sum += bytes[i];
        return Answer(length);
    }

private:
    int Answer(std::uint32_t& length) {
        if (m_at + 3 > m_size)
            return 0;
        const auto result = static_cast<std::int8_t>(m_script[m_at]);
        const std::uint32_t reported = m_script[m_at + 1] | static_cast<std::uint32_t>(m_script[m_at + 2]) << 8;
        m_at += 3;
        length = reported;
        return result;
    }

    const std::uint8_t* m_script;
    std::size_t m_size;
    std::size_t m_at = 0;
    std::uint32_t m_sum = 0;
};

class CFuzzHost : public ICameraHostContext {
public:
    CFileSpec GetCaptureFolder() const override {
        CFileSpec folder;
        folder.SetPath("/captures");
        return folder;
    }
};

class CTransferCamera : public CCamera {
public:
    explicit CTransferCamera(ICameraHostContext* host) : CCamera(host) {}
    std::uint32_t GetTickCount() override { return m_now; }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool QueryOption4(CStream*&) override { return false; }
    bool QueryOption5(CStream*&) override { return false; }
    void ReleaseStream(CStream* stream) override { (void)stream; }
    void OnIdle() override { m_now += 10; }
    using CCamera::ReplaceCommandLayer;

private:
    std::uint32_t m_now = 1000;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4)
        return 0;
    const int kind = data[0] % 3;
    const auto length = static_cast<std::int32_t>((data[1] | data[2] << 8) * 4);
    const std::uint8_t* script = data + 4;
    const std::size_t scriptSize = std::min<std::size_t>(std::size_t{data[3]} * 3, (size - 4) / 3 * 3);
    const std::string name(reinterpret_cast<const char*>(script + scriptSize),
                           reinterpret_cast<const char*>(data) + size);

    CFuzzHost host;
    CTransferCamera camera(&host);
    camera.ReplaceCommandLayer(std::make_unique<CScriptedBack>(&camera, script, scriptSize));
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(length), 0x5A);
    CCamera::STransferRequest request;
    request.data = buffer.data();
    request.start = true;
    request.kind = kind;
    camera.TransferData(request, length);

    CFileSpec file;
    file.SetName(name);
    if (camera.MakeFetchedFileSpec(file)) {
        const std::string& plain = file.GetName();
        if (plain.empty() || plain == "." || plain == ".." || plain.find_first_of("/\\:") != std::string::npos)
            std::abort();
    }
    return 0;
}
