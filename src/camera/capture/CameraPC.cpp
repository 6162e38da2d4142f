#include "camera/capture/CameraPC.h"

#include <chrono>
#include <ctime>
#include <fstream>
#include <mutex>
#include <thread>

#include "camera/capture/BackUpdateAfterConnect.h"
#include "camera/capture/CaptureWindowSide.h"
#include "camera/commands/CameraHW.h"
#include "devices/HWInterfaceIOCTLPC.h"
#include "pipeline/ImageData.h"
#include "raw/develop/CaptureFrame.h"
#include "raw/develop/ShotSeries.h"
#include "core/AppState.h"
#include "core/FileBytes.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "core/Mutex.h"
#include "core/ResourceText.h"
#include "core/Stream.h"
#include "kernels/VectorMethods.h"
#include "platform/Clock.h"
#include "platform/StringConversions.h"

namespace {

// The vector routines go in once for the process: a later camera neither replaces them
// under a running kernel nor leaks another object.
void InstallCameraVectorMethods() {
    static std::once_flag once;
    std::call_once(once, [] {
        if (GetVectorMethods() == nullptr)
            SetVectorMethods(CreateVectorMethods());
    });
}

bool IsPlainFirmwareName(const std::string& name) {
    return !name.empty() && name != "." && name.find("..") == std::string::npos &&
           name.find_first_of("/\\:") == std::string::npos;
}

} // namespace

CCameraPC::CCameraPC(ICameraHostContext* hostContext, ICaptureWindowSide* windows, CMillisecondClock* clock,
                     CImageData* imageData)
    : CCamera(hostContext), m_windows(windows), m_clock(clock) {
    InstallCameraVectorMethods();
    // The language resources may name the two firmware image files otherwise.
    if (std::string name = WideToUtf8String(LoadResourceText("pgacode.bin", 41568)); !name.empty())
        m_pgaFileName = name;
    if (std::string name = WideToUtf8String(LoadResourceText("fwcode.bin", 41569)); !name.empty())
        m_firmwareFileName = name;
    // Detached: no transport until the device layer attaches one.
    Connect(nullptr, true);
    if (GetHW() != nullptr) {
        // The command lock guards the back's busy flag, so that a command from a second
        // thread is refused while another command runs instead of cutting into its transfer.
        GetHW()->SetCommandLock(std::make_unique<CMutexPC>());
        GetHW()->SetClock(m_clock != nullptr ? m_clock : GetSystemMillisecondClock());
    }
    // The buffers of the largest sensor the camera takes: its image capacity, which the shots
    // listed from a back's card are measured against, is known before any back is connected.
    SetSensorType(kLargestSensorType, 1, true);
    AllocateImageBuffer();
    // The back update with the image data's progress: with no back attached yet only the
    // capture preferences are taken; a back's phases run when it connects.
    if (imageData != nullptr)
        UpdateBackAfterConnect(*this, imageData->GetProgress());
}

CCameraPC::~CCameraPC() = default;

std::uint32_t CCameraPC::GetTickCount() {
    return m_clock != nullptr ? m_clock->Now() : ::GetTickCount();
}

bool CCameraPC::PumpWindowsWhenDue() {
    const std::uint32_t now = GetTickCount();
    if (now - m_lastWaitPump < kWaitPumpInterval)
        return false;
    m_lastWaitPump = now;
    const std::uint8_t busy = ExchangeBusyByte(1);
    m_windows->PumpEvents(kWaitPumpMilliseconds);
    ExchangeBusyByte(busy);
    return true;
}

void CCameraPC::OnIdle() {
    if (m_windows == nullptr)
        return;
    if (PumpWindowsWhenDue())
        return;
    if (m_clock == nullptr)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

void CCameraPC::ServeWindows() {
    if (m_windows != nullptr)
        PumpWindowsWhenDue();
}

bool CCameraPC::IsExitWaiting() {
    return m_windows != nullptr && m_windows->IsExitWaiting();
}

std::string CCameraPC::GetSoftwareName() {
    return m_windows != nullptr ? m_windows->GetVersionText() : std::string();
}

void CCameraPC::OnCardDirectoryChanged() {
    if (GetHW() != nullptr && GetHW()->GetImageDirectory() != nullptr && m_windows != nullptr)
        m_windows->OpenBrowserWindow(true);
}

std::string CCameraPC::GetFirmwareFolder() const {
    if (!m_firmwareFolder.empty())
        return m_firmwareFolder;
    const CFileSpec program = GetAppFolderSpec();
    const std::string root = program.GetFullPath();
    if (root.empty())
        return {};
    return root + (root.back() == '/' ? "" : "/") + "Firmware";
}

std::vector<std::uint8_t> CCameraPC::ReadFirmwareFile(const std::string& name) const {
    const std::string folder = GetFirmwareFolder();
    if (folder.empty() || !IsPlainFirmwareName(name))
        return {};
    return ReadFileBytes(folder + "/" + name, kFirmwareFileLimit - 1);
}

bool CCameraPC::LoadFirmwareImages(std::uint8_t*& code, std::uint32_t& codeLength, std::uint8_t*& logic,
                                   std::uint32_t& logicLength, int) {
    m_firmwareImage.clear();
    m_pgaImage.clear();
    codeLength = logicLength = 0;
    code = logic = nullptr;
    m_firmwareImage = ReadFirmwareFile(m_firmwareFileName);
    m_pgaImage = ReadFirmwareFile(m_pgaFileName);
    if (!m_firmwareImage.empty()) {
        code = m_firmwareImage.data();
        codeLength = static_cast<std::uint32_t>(m_firmwareImage.size());
    }
    if (!m_pgaImage.empty()) {
        logic = m_pgaImage.data();
        logicLength = static_cast<std::uint32_t>(m_pgaImage.size());
    }
    return code != nullptr && logic != nullptr;
}

void CCameraPC::ReleaseStream(CStream* stream) {
    delete stream;
}

void CCameraPC::GetDateTime(std::int16_t& year, std::int16_t& month, std::int16_t& day, std::int16_t& hour,
                            std::int16_t& minute, std::int16_t& second) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    if (localtime_r(&now, &local) == nullptr) {
        year = month = day = 0;
        hour = minute = second = -1;
        return;
    }
    year = static_cast<std::int16_t>(local.tm_year + 1900);
    month = static_cast<std::int16_t>(local.tm_mon + 1);
    day = static_cast<std::int16_t>(local.tm_mday);
    hour = static_cast<std::int16_t>(local.tm_hour);
    minute = static_cast<std::int16_t>(local.tm_min);
    second = static_cast<std::int16_t>(local.tm_sec);
}

void CCameraPC::StartHostShooting() {
    CCameraHW* hw = GetHW();
    if (hw == nullptr)
        return;
    const int type = hw->GetBackType();
    if (type < 3 || type > 8)
        return;
    // The second mode when the camera shoots to the host for remote capture.
    hw->SetHostShooting(true, m_hostShootingValue, GetShootingTarget() == 1 ? 2 : 1, type - 3);
}

void CCameraPC::StopHostShooting() {
    // The back is prepared again when it is next shot with.
    SetStateFlags(0);
    if (CCameraHW* hw = GetHW()) {
        const int type = hw->GetBackType();
        if (type >= 3 && type <= 8)
            hw->SetHostShooting(false, 0, 0, type - 3);
    }
    if (m_closeBrowser && m_windows != nullptr)
        m_windows->CloseBrowserWindow();
}

std::string CCameraPC::GetModeText(int flag, const std::string& modelName, const std::string& serialText) {
    if (m_windows == nullptr)
        return CCamera::GetModeText(flag, modelName, serialText);
    const std::string device = m_windows->GetCurrentDeviceIoctlName();
    if (device.empty())
        return {};
    return CCamera::GetModeText(flag, device, serialText);
}

int CCameraPC::LoadRawTestFrame() {
    CCaptureFrame* frame = GetCaptureFrame();
    if (frame == nullptr || m_windows == nullptr)
        return kTestFrameMissing;
    try {
        const std::string path = m_windows->ChooseFileToOpen();
        if (path.empty())
            return kTestFrameMissing;
        std::int32_t rowLength = 0;
        std::uint16_t* samples = frame->GetBufferInfo(CCaptureFrame::eRawFrame, rowLength);
        // The file's samples must fit the frame's raw plane.
        if (samples == nullptr || rowLength <= 0 || frame->GetHeight() <= 0 ||
            static_cast<std::size_t>(rowLength) * static_cast<std::size_t>(frame->GetHeight()) < kShotFileSamples)
            return kTestFrameMissing;
        if (!ReadShotFile(path, samples, kShotFileSamples))
            return kTestFrameMissing;
        frame->BeginShot(0, 0);
        ProcessReceivedShot(*frame);
    } catch (...) {
        ReportCurrentException(__FILE__, __LINE__);
        return kTestFrameMissing;
    }
    return 0;
}

bool CCameraPC::ReconnectIOCTL() {
    CCameraHW* hw = GetHW();
    CHWInterface* transport = hw != nullptr ? hw->GetInterface() : nullptr;
    if (transport == nullptr || transport->IsVirtual())
        return false;
    auto* driver = dynamic_cast<CHWInterfaceIOCTLPC*>(transport);
    if (driver == nullptr || !driver->RescanAllDevices())
        return false;
    Connect(nullptr, true);
    Connect(driver, true);
    if (CCameraHW* again = GetHW())
        again->WaitReady(5000);
    return true;
}

bool CCameraPC::IsColorModeSupported(int mode) {
    return IsVirtual() || CanCapture(mode, true);
}

bool CCameraPC::ReadShotFile(const std::string& path, std::uint16_t* samples, std::size_t count) {
    if (samples == nullptr)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::vector<std::uint8_t> bytes(count * 2);
    if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size())))
        return false;
    for (std::size_t i = 0; i < count; ++i)
        samples[i] = static_cast<std::uint16_t>((bytes[i * 2] << 8) | bytes[i * 2 + 1]);
    return true;
}
