#include "calibration/driver/CameraCalibrationPC.h"

#include <algorithm>
#include <sys/stat.h>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/FileSpec.h"
#include "core/StreamPC.h"

namespace {

int StoreIndex(int store) { return store == 1 ? 1 : 0; }

}  // namespace

CCameraCalibrationPC::CCameraCalibrationPC(CCamera* camera, std::string folder, std::string logPath)
    : CCameraCalibration(camera), m_folder(std::move(folder)), m_logPath(std::move(logPath)) {
    std::error_code error;
    std::filesystem::create_directories(m_folder, error);
}

CCameraCalibrationPC::~CCameraCalibrationPC() {
    CloseSection(0);
    CloseSection(1);
    if (!m_pendingLine.empty()) LogText("", 1);
}

std::string CCameraCalibrationPC::PlainItemName(const char* name) {
    std::string plain;
    if (name == nullptr) return plain;
    for (const char* p = name; *p != 0; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        if (c == '/' || c == '\\' || c < 32 || c == 127) continue;
        plain.push_back(static_cast<char>(c));
    }
    for (std::size_t at = plain.find(".."); at != std::string::npos; at = plain.find(".."))
        plain.erase(at, 2);
    return plain;
}

std::string CCameraCalibrationPC::ItemPath(const char* name) const {
    const std::string plain = PlainItemName(name);
    if (plain.empty() || plain == ".") return {};
    return m_folder + "/" + plain;
}

bool CCameraCalibrationPC::OpenSection(const char* name, int forWriting, int store) {
    SOpenItem& item = m_items[StoreIndex(store)];
    CloseSection(store);
    const std::string path = ItemPath(name);
    if (path.empty()) return false;
    item.file = std::fopen(path.c_str(), forWriting != 0 ? "wb" : "rb");
    if (item.file == nullptr) return false;
    item.path = path;
    return true;
}

bool CCameraCalibrationPC::OpenSectionForAppend(const char* name, int) {
    SOpenItem& item = m_items[0];
    CloseSection(0);
    const std::string path = ItemPath(name);
    if (path.empty()) return false;
    item.file = std::fopen(path.c_str(), "ab");
    if (item.file == nullptr) return false;
    item.path = path;
    return true;
}

void CCameraCalibrationPC::CloseSection(int store) {
    SOpenItem& item = m_items[StoreIndex(store)];
    if (item.file != nullptr) std::fclose(item.file);
    item.file = nullptr;
    item.path.clear();
}

void CCameraCalibrationPC::WriteSection(const void* data, std::uint32_t length, int store) {
    SOpenItem& item = m_items[StoreIndex(store)];
    if (item.file != nullptr && length > 0) std::fwrite(data, 1, length, item.file);
}

bool CCameraCalibrationPC::ReadSection(void* data, std::uint32_t length, int store) {
    SOpenItem& item = m_items[StoreIndex(store)];
    if (item.file == nullptr) return false;
    return std::fread(data, 1, length, item.file) == length;
}

std::uint32_t CCameraCalibrationPC::GetSectionSize(int store) {
    SOpenItem& item = m_items[StoreIndex(store)];
    if (item.file == nullptr) return 0;
    std::fflush(item.file);
    std::error_code error;
    const auto size = std::filesystem::file_size(item.path, error);
    return error ? 0 : static_cast<std::uint32_t>(std::min<std::uintmax_t>(size, 0xFFFFFFFFu));
}

void CCameraCalibrationPC::DeleteSection(int store) {
    SOpenItem& item = m_items[StoreIndex(store)];
    const std::string path = item.path;
    CloseSection(store);
    if (!path.empty()) std::remove(path.c_str());
}

CStream* CCameraCalibrationPC::OpenCalibrationStream(const char* key) {
    const std::string path = ItemPath(key);
    std::error_code error;
    if (path.empty() || !std::filesystem::is_regular_file(path, error)) return nullptr;
    CFileSpec spec;
    spec.SetPath(m_folder);
    spec.SetName(PlainItemName(key));
    spec.SetReadOnly(true);
    auto* stream = new CStreamPC(spec);
    if (!stream->IsOpen()) {
        delete stream;
        return nullptr;
    }
    stream->SetBigEndian(false);
    return stream;
}

std::int64_t CCameraCalibrationPC::GetItemTime(const char* path, int) {
    const std::string full = ItemPath(path);
    if (full.empty()) return 0;
    struct stat info {};
    if (::stat(full.c_str(), &info) != 0) return 0;
    // Milliseconds since 1970; a file stamped exactly at the epoch still exists.
    const std::int64_t ms = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000 + info.st_mtim.tv_nsec / 1000000;
    return ms == 0 ? 1 : ms;
}

void CCameraCalibrationPC::OnCalibrationShot(int levelIndex, int shotNumber) {
    if (workFrame == nullptr) return;
    const SensorGeometry& g = sensorGeometry;
    SKeptShot& kept = m_shots[levelIndex * 1000 + shotNumber];
    kept.samples.assign(workFrame, workFrame + FrameSamples());
    kept.width = g.width, kept.height = g.height;
    kept.top = g.top, kept.left = g.left, kept.bottom = g.bottom, kept.right = g.right;
}

void CCameraCalibrationPC::CopyShot(std::uint16_t* destination, int, int shotIndex, int firstRow, int rowCount) {
    const auto found = m_shots.find(shotIndex);
    if (found == m_shots.end() || destination == nullptr || firstRow < 0 || rowCount <= 0) return;
    const SKeptShot& kept = found->second;
    const SensorGeometry& g = sensorGeometry;
    const std::size_t w = static_cast<std::size_t>(RowLength());
    if (kept.width == g.width && kept.height == g.height && kept.top == g.top && kept.left == g.left) {
        const std::size_t first = static_cast<std::size_t>(firstRow) * w;
        if (first >= kept.samples.size()) return;
        const std::size_t count = std::min(static_cast<std::size_t>(rowCount) * w, kept.samples.size() - first);
        std::copy_n(kept.samples.data() + first, count, destination + first);
        return;
    }
    // A shot kept in another layout (the compact one of a calibration shot, asked for in the
    // readout layout): only its image area has a place in this layout; the image areas of both
    // layouts are the same pixels, each at its own margins.
    const int keptRows = kept.height - kept.top - kept.bottom, keptColumns = kept.width - kept.left - kept.right;
    const int rows = std::min(keptRows, g.height - g.top - g.bottom);
    const int columns = std::min(keptColumns, g.width - g.left - g.right);
    if (columns <= 0) return;
    const int from = std::max(firstRow, g.top), to = std::min(firstRow + rowCount, g.top + rows);
    for (int y = from; y < to; ++y) {
        const std::size_t source =
            static_cast<std::size_t>(y - g.top + kept.top) * static_cast<std::size_t>(kept.width) + std::size_t(kept.left);
        if (source + std::size_t(columns) > kept.samples.size()) break;
        std::copy_n(kept.samples.data() + source, columns, destination + std::size_t(y) * w + std::size_t(g.left));
    }
}

void CCameraCalibrationPC::WriteNamedFile(const char* name, const void* data, std::uint32_t length,
                                          const void* header, std::uint32_t headerLength) {
    const std::string path = ItemPath(name);
    if (path.empty()) return;
    if (std::FILE* file = std::fopen(path.c_str(), "wb")) {
        if (header != nullptr && headerLength > 0) std::fwrite(header, 1, headerLength, file);
        if (data != nullptr && length > 0) std::fwrite(data, 1, length, file);
        std::fclose(file);
    }
}

void CCameraCalibrationPC::LogText(const char* text, int endLine) {
    m_pendingLine += text != nullptr ? text : "";
    if (endLine == 0) return;
    if (!m_logPath.empty()) {
        if (std::FILE* file = std::fopen(m_logPath.c_str(), "ab")) {
            std::fprintf(file, "%s\n", m_pendingLine.c_str());
            std::fclose(file);
        }
    }
    m_lines.push_back(std::move(m_pendingLine));
    m_pendingLine.clear();
}

void CCameraCalibrationPC::ReleaseDarkFrame(int, int index) {
    for (auto it = m_shots.begin(); it != m_shots.end();) {
        if (it->first % 1000 == index)
            it = m_shots.erase(it);
        else
            ++it;
    }
}
