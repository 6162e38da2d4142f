// Loads arbitrary bytes as a camera raw file into a frame record: the capture record, the
// stored sample count against it, the rectangles and the crop copy with its edges; then as
// the camera's picture, into its shot image (the raw frame and the burnout map).
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "camera/capture/Camera.h"
#include "camera/capture/RawCaptureLoader.h"
#include "imagefiles/RawImageFile.h"

namespace {

class CCaptureLoadCamera : public CCamera {
public:
    CCaptureLoadCamera() : CCamera(nullptr) {}
    std::uint32_t GetTickCount() override { return 0; }
    std::string GetSoftwareName() override { return "fuzz"; }
    bool QueryOption4(CStream*&) override { return false; }
    bool QueryOption5(CStream*&) override { return false; }
    void ReleaseStream(CStream*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::WriteScratchFile("capture.ruvr", data, size);
    static CCaptureLoadCamera camera;
    CRawImageFile file(fuzz::ScratchFileSpec("capture.ruvr"));
    SRawFrameRecord frame;
    LoadRawCaptureFile(camera, &file, &frame, false, nullptr, static_cast<int>(size % 9));
    CRawImageFile picture(fuzz::ScratchFileSpec("capture.ruvr"));
    LoadCameraPicture(camera, &picture, nullptr);
    return 0;
}
