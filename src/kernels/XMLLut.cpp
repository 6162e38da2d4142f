#include "kernels/XMLLut.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "core/AppState.h"
#include "core/FileSpec.h"
#include "core/KeyCoder.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "settings/MessageFactory.h"

CXMLLut::CXMLLut() {
    FillIdentityTables();
}

CXMLLut::CXMLLut(std::int32_t key) {
    FillIdentityTables();
    const char* name = GetLutFileName(key);
    if (!gStreamFactory) {
        if (CMessageFactory* messages = GetMessageFactory())
            messages->ShowError("gStreamFactory is not initialized");
        return;
    }
    bool loaded = false;
    if (name) {
        CFileSpec spec = GetAppFolderSpec();
        // One folder of the program folder holds the tables; it is named as the start-up
        // check and the installation name it.
        spec.AppendToName("Colormaps");
        spec.AppendToName(name);
        spec.SetReadOnly(true);
        const std::unique_ptr<CStream> stream(gStreamFactory->OpenStream(spec));
        if (stream) {
            try {
                const std::unique_ptr<CKeyCoder> coder(gStreamFactory->CreateKeyCoder(stream.get(), stream->GetLength()));
                if (coder) {
                    CXMLLut read;
                    read.Decode(*coder);
                    *this = std::move(read);
                    loaded = true;
                }
            } catch (const std::exception&) {
                // A damaged document: the defaults stand.
            }
        }
    }
    if (!loaded)
        std::fprintf(stderr, "Couldn't find %s\n", name ? name : "");
}

std::int32_t CXMLLut::GetEntryCount() const {
    return (m_cbEnd - m_cbStart + 1) * (m_crEnd - m_crStart + 1);
}

void CXMLLut::FillIdentityTables() {
    std::vector<double> table;
    table.reserve(2 * std::size_t(std::max(GetEntryCount(), 0)));
    for (std::int32_t cr = m_crStart; cr <= m_crEnd; ++cr)
        for (std::int32_t cb = m_cbStart; cb <= m_cbEnd; ++cb) {
            table.push_back(cb);
            table.push_back(cr);
        }
    m_flashStd = m_tungstenStd = m_flashRepro = m_tungstenRepro = table;
}

void CXMLLut::InterpolateMatrix(double temperature, double* out) const {
    const double t = std::min(temperature, 8000.0);
    for (int i = 0; i < 9; ++i) {
        if (m_tf == m_tt) {
            out[i] = m_mf[i];
            continue;
        }
        const double slope = (m_mf[i] - m_mt[i]) / (m_tf - m_tt);
        out[i] = m_mf[i] + (t - m_tf) * slope;
    }
}

void CXMLLut::InterpolateTable(double* out, double temperature, bool reproduction) const {
    const std::vector<double>& flash = reproduction ? m_flashRepro : m_flashStd;
    const std::vector<double>& tungsten = reproduction ? m_tungstenRepro : m_tungstenStd;
    const std::size_t values =
        std::min<std::size_t>(2 * std::size_t(std::max(GetEntryCount(), 0)), flash.size());
    if (temperature == m_tf || m_tf == m_tt || tungsten.size() < values) {
        std::copy(flash.begin(), flash.begin() + values, out);
        return;
    }
    const double t = std::clamp(temperature, 2500.0, 9000.0);
    for (std::size_t i = 0; i < values; ++i) {
        const double slope = (flash[i] - tungsten[i]) / (m_tf - m_tt);
        out[i] = flash[i] + (t - m_tf) * slope;
    }
}

namespace {

struct SLutFile {
    std::int32_t key;
    const char* name;
};

constexpr SLutFile kLutFiles[] = {
    {4, "LUTTableCalvex.xml"},     {7, "LUTTableLeica.xml"},      {8, "LUTTable31MP.xml"},
    {9, "LUTTable39MP.xml"},       {1028, "LUTTable22MPC.xml"},   {1032, "LUTTable31MPC.xml"},
    {1033, "LUTTable39MPC.xml"},
};

constexpr std::int32_t kMaxLutEntries = 65536;

double DecodeLutValue(double stored) {
    return 1.0 + stored / 2.0;
}

// Reads up to `count` values of the key into `values`, decoded; returns the number read. The
// reading ends at a value that is not a finite number: the rest keep what they held.
unsigned ReadLutVector(CKeyCoder& coder, const char* key, double* values, unsigned count, bool decode) {
    std::vector<double> read(count);
    unsigned n = count;
    if (count == 0 || !coder.ReadDoubleArray(key, read.data(), &n))
        return 0;
    n = std::min(n, count);
    for (unsigned i = 0; i < n; ++i) {
        if (!std::isfinite(read[i]))
            return i;
        values[i] = decode ? DecodeLutValue(read[i]) : read[i];
    }
    return n;
}

bool ReadLutInt(CKeyCoder& coder, const char* key, std::int32_t& value) {
    if (!coder.HasKey(key))
        return false;
    value = static_cast<std::int32_t>(coder.ReadLong(key));
    return true;
}

} // namespace

const char* GetLutFileName(std::int32_t key) {
    for (const SLutFile& file : kLutFiles)
        if (file.key == (key & 0xFFFFFF))
            return file.name;
    return nullptr;
}

bool CXMLLut::Decode(CKeyCoder& coder) {
    ReadLutInt(coder, "tf", m_tf);
    ReadLutInt(coder, "tt", m_tt);
    unsigned n = ReadLutVector(coder, "vf", m_vf, 3, true);
    ReadLutVector(coder, "vt", m_vt, n, true);
    n = ReadLutVector(coder, "mf", m_mf, 9, true);
    n = ReadLutVector(coder, "mfd", m_mfd, n, true);
    ReadLutVector(coder, "mt", m_mt, n, true);

    std::int32_t bounds[4] = {m_cbStart, m_cbEnd, m_crStart, m_crEnd};
    const char* boundKeys[4] = {"CbS", "CbE", "CrS", "CrE"};
    for (int i = 0; i < 4; ++i)
        ReadLutInt(coder, boundKeys[i], bounds[i]);
    ReadLutInt(coder, "DivFactor", m_divFactor);
    const long long width = static_cast<long long>(bounds[1]) - bounds[0] + 1;
    const long long height = static_cast<long long>(bounds[3]) - bounds[2] + 1;
    const bool gridAccepted = width > 0 && height > 0 && width * height <= kMaxLutEntries;
    if (gridAccepted) {
        m_cbStart = bounds[0];
        m_cbEnd = bounds[1];
        m_crStart = bounds[2];
        m_crEnd = bounds[3];
    }
    FillIdentityTables();
    if (!gridAccepted)
        return false;

    // Each table takes at most the values the one before it held; the grid needs two a point.
    const unsigned needed = 2u * static_cast<unsigned>(GetEntryCount());
    unsigned available = 0;
    coder.ReadDoubleArray("LUTTableFlashStd", nullptr, &available);
    std::vector<double>* tables[4] = {&m_flashStd, &m_tungstenStd, &m_flashRepro, &m_tungstenRepro};
    const char* tableKeys[4] = {"LUTTableFlashStd", "LUTTableTSStd", "LUTTableFlashRepro", "LUTTableTSRepro"};
    for (int t = 0; t < 4; ++t)
        available = ReadLutVector(coder, tableKeys[t], tables[t]->data(), std::min(available, needed), false);
    return true;
}
