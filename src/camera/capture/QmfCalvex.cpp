#include "camera/capture/QmfCalvex.h"

CQmfCalvex::CQmfCalvex(QmfLogCallback log, CCamera* camera, CProgress* progress)
    : fLog(log), fCamera(camera), fProgress(progress) {}

std::int32_t CQmfCalvex::Disconnect() {
    fConnected = false;
    return kQmfNoError;
}

std::int32_t CQmfCalvex::BulkDownload(const std::uint8_t*, std::uint32_t) {
    return kQmfNotConnected;
}

std::int32_t CQmfCalvex::GetBulkStatus(std::uint8_t*, std::uint8_t*) {
    return kQmfNotConnected;
}

void CQmfCalvex2::NoteRelayPage(const std::uint8_t* page, std::size_t length) {
    fBulkCapable = page != nullptr && length > kBulkLevelOffset && page[kBulkLevelOffset] >= 2;
}
