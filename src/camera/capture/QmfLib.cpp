#include "camera/capture/QmfLib.h"

CQmfLib::CQmfLib(CProgress* progress, CCamera* camera, QmfLogCallback log)
    : fProgress(progress), fCamera(camera), fLog(log) {}

CQmfLib::~CQmfLib() {
    if (fDevice != nullptr && fDisconnectOnDestroy && fDevice->IsConnected())
        fDevice->Disconnect();
    delete fDevice;
}

void CQmfLib::SetDevice(CQmfCalvex* device) {
    if (device != fDevice)
        delete fDevice;
    fDevice = device;
}

bool CQmfLib::CanBulkDownload() {
    return fDevice != nullptr && fDevice->CanBulkDownload();
}

std::int32_t CQmfLib::BulkDownload(const std::uint8_t* data, std::uint32_t length) {
    return fDevice != nullptr ? fDevice->BulkDownload(data, length) : kQmfNoDevice;
}

std::int32_t CQmfLib::GetBulkStatus(std::uint8_t* state, std::uint8_t* progress) {
    return fDevice != nullptr ? fDevice->GetBulkStatus(state, progress) : kQmfNoDevice;
}

std::uint8_t CQmfLib::GetHostAddress() {
    return fDevice != nullptr ? fDevice->GetHostAddress() : 0;
}
