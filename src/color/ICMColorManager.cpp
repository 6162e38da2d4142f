#include "color/ICMColorManager.h"

#include <dirent.h>

#include <algorithm>
#include <cstring>

#include <lcms2.h>

#include "color/ColorTrace.h"
#include "color/ColorWorld.h"
#include "color/ProfileFiles.h"
#include "core/FileSpec.h"
#include "core/MessageBox.h"
#include "platform/StringConversions.h"
#include "core/TraceLog.h"

namespace {

// Table order: output RGB, CMYK, grey; proof RGB, CMYK, grey; monitor colour, grey.
int SpaceColumn(int space) { return space == 1 ? 1 : space == 3 ? 2 : 0; }

cmsUInt32Number FormatOfType(int type) {
    switch (type) {
    case CICMColorManager::eTypeGray:
        return TYPE_GRAY_16;
    case CICMColorManager::eTypeRGB:
        return TYPE_RGB_16;
    case CICMColorManager::eTypeCMYK:
        return TYPE_CMYK_16;
    default:
        return 0;
    }
}

cmsUInt32Number FormatOfSpace(cmsColorSpaceSignature space) {
    switch (space) {
    case cmsSigGrayData:
        return TYPE_GRAY_16;
    case cmsSigRgbData:
        return TYPE_RGB_16;
    case cmsSigCmykData:
        return TYPE_CMYK_16;
    default:
        return 0;
    }
}

unsigned long ManagerThreadNumber() { return static_cast<unsigned long>(gettid()); }

}  // namespace

// --- lock ---

CICMColorManager::CSetupCriticalSection::CSetupCriticalSection(CICMColorManager* manager) : m_manager(manager) {
    // Skipped while another thread is inside Lock: that thread may hold this section while it
    // waits for the lock that the caller holds.
    if (m_manager != nullptr && m_manager->m_lockWaiters.load() == 0) {
        m_manager->m_criticalSection.lock();
        m_entered = true;
    }
}

CICMColorManager::CSetupCriticalSection::~CSetupCriticalSection() { Leave(); }

void CICMColorManager::CSetupCriticalSection::Leave() {
    if (m_entered) {
        m_entered = false;
        m_manager->m_criticalSection.unlock();
    }
}

void CICMColorManager::Lock() {
    ++m_lockWaiters;
    m_lock.lock();
    --m_lockWaiters;
    ++m_lockDepth;
}

void CICMColorManager::Unlock() {
    m_lock.unlock();
    if (--m_lockDepth < 0)
        m_lockDepth = 0;
}

void CICMColorManager::AcquireUse() {
    Lock();
    ++m_useCount;
}

void CICMColorManager::ReleaseUse() {
    int count = m_useCount.load();
    while (count > 0 && !m_useCount.compare_exchange_weak(count, count - 1)) {
    }
    if (count > 0)
        Unlock();
}

bool CICMColorManager::UnlockIfLocked() {
    if (m_lockDepth.load() <= 0)
        return false;
    Unlock();
    return true;
}

// --- lifecycle ---

CICMColorManager::CICMColorManager() { Construct(); }

CICMColorManager::CICMColorManager(const std::string& programFolder) {
    Construct();
    InstallDeliveredProfiles(programFolder);
}

void CICMColorManager::Construct() {
    m_inputBuffer = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(kWorkEntries) * 4);
    m_outputBuffer = std::make_unique<std::uint16_t[]>(static_cast<std::size_t>(kWorkEntries) * 4);
}

CICMColorManager::~CICMColorManager() {
    for (int target : {2, 3, 0})
        for (int space : {2, 1, 3})
            DropTransform(target, space);
    if (m_grayWorkTransform != nullptr)
        cmsDeleteTransform(m_grayWorkTransform);
    if (m_inputToGrayTransform != nullptr)
        cmsDeleteTransform(m_inputToGrayTransform);
    for (CCachedColorWorld* entry : GetTransformCache()) {
        if (entry->GetTransform() != nullptr)
            cmsDeleteTransform(entry->GetTransform());
        delete entry;
    }
    GetTransformCache().clear();
    CloseGrayProfiles();
}

void CICMColorManager::ResetProfileCache(bool mode) {
    m_resetMode = mode;
    m_resetCounter = 0;
    m_rememberedProfileName.clear();
}

void CICMColorManager::InstallDeliveredProfiles(const std::string& programFolder) {
    const std::string folder = programFolder + "Profiles/";
    std::vector<std::string> names;
    for (const char* extension : {".icm", ".icc"}) {
        DIR* dir = opendir(folder.c_str());
        if (dir == nullptr)
            return;
        while (dirent* entry = readdir(dir)) {
            std::string name = entry->d_name;
            if (name.size() > 4 && strcasecmp(name.c_str() + name.size() - 4, extension) == 0)
                names.push_back(name);
        }
        closedir(dir);
    }
    std::vector<std::string> installed;
    ListColorProfiles(names, -1, installed, false);
    std::string target;
    for (const std::string& name : names) {
        if (std::find(installed.begin(), installed.end(), name) != installed.end())
            continue;
        // Installing makes the user's colour folder, as a fresh account has none.
        if (target.empty())
            target = MakeProfileFolder();
        const std::string path = folder + name;
        if (target.empty() || !CopyProfileFile(target + "/" + name, path, false)) {
            const std::string text =
                FormatUtf8("Unable to install profile %s - error:%i", path.c_str(), target.empty() ? 2 : errno);
            AppMessageBox(Utf8StringToWide(text), 0, 0);
        }
    }
}

// --- transforms of the table ---

int CICMColorManager::TableIndex(int target, int space) const {
    switch (target) {
    case eTargetOutput:
        return SpaceColumn(space);
    case eTargetProof:
        return 3 + SpaceColumn(space);
    case eTargetMonitor:
        return space == 3 ? 7 : 6;
    default:
        return -1;
    }
}

CICMColorManager::TransformHandle* CICMColorManager::TransformSlot(int target, int space) {
    const int index = TableIndex(target, space);
    return index < 0 ? nullptr : &m_transforms[index];
}

bool CICMColorManager::CanConvert(int target, int space) {
    if (!GetOutputProfilesOn() && target != eTargetMonitor)
        return false;
    TransformHandle* slot = TransformSlot(target, space);
    if (slot == nullptr)
        return false;
    std::uint8_t* failed = TransformFailedFlag(target, space);
    if (*slot == nullptr && failed != nullptr && *failed == 0)
        BuildTransform(target, space);
    return *slot != nullptr;
}

void CICMColorManager::DropTransform(int target, int space) {
    Lock();
    if (std::uint8_t* failed = TransformFailedFlag(target, space))
        *failed = 0;
    Unlock();
    TransformHandle* slot = TransformSlot(target, space);
    if (slot != nullptr && *slot != nullptr) {
        Lock();
        cmsDeleteTransform(*slot);
        *slot = nullptr;
        m_icmChanged = true;
        Unlock();
    }
}

CICMColorManager::TransformHandle CICMColorManager::CreateMultiProfileTransform(ProfileHandle* profiles, int count,
                                                                                 const std::uint32_t* intents,
                                                                                 int intentCount) {
    if (count < 1 || count > 255)
        return nullptr;
    const cmsUInt32Number inputFormat = FormatOfSpace(cmsGetColorSpace(profiles[0]));
    const cmsUInt32Number outputFormat = FormatOfSpace(cmsGetColorSpace(profiles[count - 1]));
    if (inputFormat == 0 || outputFormat == 0)
        return nullptr;
    // Every profile between the first and the last is passed through: the engine takes it
    // once as the output of the step before and once as the input of the next.
    std::vector<cmsHPROFILE> chain;
    std::vector<cmsUInt32Number> allIntents;
    for (int i = 0; i < count; ++i) {
        const cmsUInt32Number intent = intents[std::min(i, intentCount - 1)];
        const int copies = (i > 0 && i < count - 1) ? 2 : 1;
        for (int copy = 0; copy < copies; ++copy) {
            chain.push_back(profiles[i]);
            allIntents.push_back(intent);
        }
    }
    std::vector<cmsBool> bpc(chain.size(), FALSE);
    std::vector<cmsFloat64Number> adaptation(chain.size(), 1.0);
    return cmsCreateExtendedTransform(nullptr, static_cast<cmsUInt32Number>(chain.size()), chain.data(), bpc.data(),
                                      allIntents.data(), adaptation.data(), nullptr, 0, inputFormat, outputFormat,
                                      cmsFLAGS_HIGHRESPRECALC);
}

std::int16_t CICMColorManager::BuildTransform(int target, int space) {
    std::int16_t result = 1;
    if (!HasConversionProfiles(target, space)) {
        Lock();
    } else {
        Lock();
        ProfileHandle profiles[3] = {};
        int count = 2;
        bool ownsFirst = true;
        try {
            if (space == 3) {
                profiles[0] = BuildGrayProfiles();
                ownsFirst = false;
            } else {
                profiles[0] = OpenProfile(GetRawProfileSpec(eKindInput), eKindInput);
            }
            if (target == eTargetMonitor) {
                profiles[1] = OpenMonitorProfile();
            } else if (target == eTargetOutput) {
                profiles[1] = OpenOutputProfile(space);
            } else if (target == eTargetProof) {
                profiles[1] = OpenOutputProfile(space);
                profiles[2] = OpenMonitorProfile();
                count = 3;
            }
            DropTransform(target, space);
            result = 0;
            for (int i = 0; i < count; ++i)
                if (profiles[i] == nullptr)
                    result = 1;
            if (result == 0) {
                static const std::uint32_t kIntents[3] = {INTENT_PERCEPTUAL, INTENT_RELATIVE_COLORIMETRIC,
                                                          INTENT_RELATIVE_COLORIMETRIC};
                if (TransformHandle* slot = TransformSlot(target, space))
                    *slot = CreateMultiProfileTransform(profiles, count, kIntents, count == 2 ? 1 : 3);
            }
        } catch (...) {
        }
        for (int i = 0; i < 3; ++i)
            if (profiles[i] != nullptr && (i != 0 || ownsFirst))
                cmsCloseProfile(profiles[i]);
        TransformHandle* slot = TransformSlot(target, space);
        if (slot == nullptr || *slot == nullptr)
            result = 1;
    }
    if (std::uint8_t* failed = TransformFailedFlag(target, space))
        *failed = 1;
    Unlock();
    return result;
}

bool CICMColorManager::TranslateColors(TransformHandle transform, const std::uint16_t* input, int count, int inputType,
                                       std::uint16_t* output, int outputType) {
    if (transform == nullptr || count <= 0)
        return false;
    if (cmsGetTransformInputFormat(transform) != FormatOfType(inputType) ||
        cmsGetTransformOutputFormat(transform) != FormatOfType(outputType)) {
        TraceLog(kTraceColor, "CICMColorManager: transform does not take colour types %d to %d\n", inputType,
                 outputType);
        return false;
    }
    CSetupCriticalSection section(this);
    cmsDoTransform(transform, input, output, static_cast<cmsUInt32Number>(count));
    return true;
}

// --- line conversions ---

void CICMColorManager::ConvertLine(int target, std::uint16_t* pixels, int count, int space) {
    if (pixels == nullptr || count <= 0 || !CanConvert(target, space))
        return;
    count = std::min(count, kWorkEntries);
    CScopedLock guard(*this);
    std::uint16_t* work = m_inputBuffer.get();
    const int samples = count * 3;
    for (int i = 0; i < samples; ++i)
        work[i] = static_cast<std::uint16_t>(pixels[i] << 2);
    if (!TranslateColors(*TransformSlot(target, space), work, count, eTypeRGB, work, eTypeRGB))
        return;
    for (int i = 0; i < samples; ++i)
        pixels[i] = static_cast<std::uint16_t>(work[i] >> 2);
}

void CICMColorManager::ConvertGrayLine(std::uint16_t* values, int count) {
    if (values == nullptr || count <= 0 || !CanConvert(eTargetOutput, 3))
        return;
    count = std::min(count, kWorkEntries);
    CScopedLock guard(*this);
    std::uint16_t* work = m_inputBuffer.get();
    for (int i = 0; i < count; ++i)
        work[i] = static_cast<std::uint16_t>(values[i] << 2);
    if (!TranslateColors(*TransformSlot(eTargetOutput, 3), work, count, eTypeGray, work, eTypeGray))
        return;
    for (int i = 0; i < count; ++i)
        values[i] = static_cast<std::uint16_t>(work[i] >> 2);
}

void CICMColorManager::RGB16ToCMYK8(int target, const std::uint16_t* source, std::uint8_t* cmyk, int count) {
    if (!CanConvert(target, 1)) {
        CColorManager::RGB16ToCMYK8(target, source, cmyk, count);
        return;
    }
    if (source == nullptr || cmyk == nullptr || count <= 0)
        return;
    count = std::min(count, kWorkEntries);
    CScopedLock guard(*this);
    std::uint16_t* in = m_inputBuffer.get();
    std::uint16_t* out = m_outputBuffer.get();
    for (int i = 0; i < count * 3; ++i)
        in[i] = static_cast<std::uint16_t>(source[i] << 2);
    if (!TranslateColors(*TransformSlot(target, 1), in, count, eTypeRGB, out, eTypeCMYK))
        return;
    for (int i = 0; i < count * 4; ++i)
        cmyk[i] = static_cast<std::uint8_t>(out[i] >> 8);
}

void CICMColorManager::GrayToRGB16(int target, const std::uint16_t* grey, std::uint16_t* destination, int count) {
    if (!CanConvert(target, 3)) {
        CScopedLock guard(*this);
        CColorManager::GrayToRGB16(target, grey, destination, count);
        return;
    }
    if (grey == nullptr || destination == nullptr || count <= 0)
        return;
    count = std::min(count, kWorkEntries);
    CScopedLock guard(*this);
    std::uint16_t* in = m_inputBuffer.get();
    std::uint16_t* out = m_outputBuffer.get();
    for (int i = 0; i < count; ++i)
        in[i] = static_cast<std::uint16_t>(grey[i] << 2);
    if (!TranslateColors(*TransformSlot(target, 3), in, count, eTypeGray, out, eTypeRGB))
        return;
    for (int i = 0; i < count * 3; ++i)
        destination[i] = static_cast<std::uint16_t>(out[i] >> 2);
}

// --- colour worlds ---

void CICMColorManager::ConvertRGB16(const CColorWorld& world, std::uint16_t* pixels, int count) {
    void* transform = GetCachedTransform(world);
    if (transform == nullptr || pixels == nullptr || count <= 0)
        return;
    std::vector<std::uint16_t> work;
    try {
        work.assign(pixels, pixels + static_cast<std::size_t>(count) * 3);
    } catch (const std::bad_alloc&) {
        return;
    }
    if (TranslateColors(transform, work.data(), count, eTypeRGB, work.data(), eTypeRGB))
        std::copy(work.begin(), work.end(), pixels);
}

void CICMColorManager::RGB8ToRGB8(const CColorWorld& world, std::uint8_t* pixels, int count) {
    void* transform = GetCachedTransform(world);
    if (transform == nullptr || pixels == nullptr || count <= 0)
        return;
    TraceLog(kTraceColor, "CICMColorManager::RGB8ToRGB8 ENTER: GetCurrentThreadId: %lu\n", ManagerThreadNumber());
    std::vector<std::uint16_t> work;
    try {
        work.resize(static_cast<std::size_t>(count) * 3);
    } catch (const std::bad_alloc&) {
        work.clear();
    }
    if (!work.empty()) {
        for (std::size_t i = 0; i < work.size(); ++i)
            work[i] = static_cast<std::uint16_t>(pixels[i] << 8);
        if (TranslateColors(transform, work.data(), count, eTypeRGB, work.data(), eTypeRGB))
            for (std::size_t i = 0; i < work.size(); ++i)
                pixels[i] = static_cast<std::uint8_t>(work[i] >> 8);
    }
    TraceLog(kTraceColor, "CICMColorManager::RGB8ToRGB8 EXIT: GetCurrentThreadId: %lu\n", ManagerThreadNumber());
}

void* CICMColorManager::CreateTransform(CColorWorld* world) {
    if (world == nullptr || world->GetCount() <= 0)
        return nullptr;
    const int count = world->GetCount();
    std::vector<ProfileHandle> profiles(static_cast<std::size_t>(count), nullptr);
    std::vector<std::uint32_t> intents(static_cast<std::size_t>(count), INTENT_PERCEPTUAL);
    // ".dGrayInput:" is the manager's own grey input profile, which stays open.
    std::vector<bool> owned(static_cast<std::size_t>(count), false);
    TransformHandle transform = nullptr;
    bool opened = true;
    try {
        CScopedLock guard(*this);
        for (int i = 0; i < count && opened; ++i) {
            const CFileSpec& spec = world->GetProfile(i);
            if (spec.GetName().empty()) {
                opened = false;
                break;
            }
            const bool grey = spec.GetName() == ".dGrayInput:";
            ProfileHandle profile = grey ? BuildGrayProfiles() : OpenProfile(spec, -1);
            profiles[static_cast<std::size_t>(i)] = profile;
            owned[static_cast<std::size_t>(i)] = grey;
            if (profile == nullptr) {
                opened = false;
                break;
            }
            const std::int32_t intent = world->GetIntent(i);
            intents[static_cast<std::size_t>(i)] =
                intent == CColorWorld::kProfileIntent || intent < 0 || intent > 3
                    ? cmsGetHeaderRenderingIntent(profile)
                    : static_cast<std::uint32_t>(intent);
        }
        if (opened) {
            // Every intent unset: the first profile's header intent serves the whole chain.
            const std::uint32_t first = intents[0];
            std::fill(intents.begin(), intents.end(), first);
            transform = CreateMultiProfileTransform(profiles.data(), count, intents.data(), 1);
        }
    } catch (...) {
        transform = nullptr;
    }
    for (std::size_t i = 0; i < profiles.size(); ++i)
        if (profiles[i] != nullptr && !owned[i])
            cmsCloseProfile(profiles[i]);
    return transform;
}

void CICMColorManager::DeleteTransform(void* transform) {
    if (transform != nullptr)
        cmsDeleteTransform(transform);
}

// --- base operations under the lock ---

CFileSpec CICMColorManager::ResolveProfile(const CFileSpec& spec, int kind) {
    CScopedLock guard(*this);
    try {
        return CColorManager::ResolveProfile(spec, kind);
    } catch (...) {
        return {};
    }
}

int CICMColorManager::GetInputProfileForMode(int mode, CFileSpec& spec, int& kind) {
    CScopedLock guard(*this);
    try {
        return CColorManager::GetInputProfileForMode(mode, spec, kind);
    } catch (...) {
        return -1;
    }
}

// --- profile setters ---

bool CICMColorManager::SetInputProfile(CFileSpec spec) {
    if (!CColorManager::SetInputProfile(std::move(spec)))
        return false;
    static const int kDropped[8][2] = {{2, 2}, {2, 1}, {2, 3}, {3, 1}, {3, 3}, {3, 2}, {0, 2}, {0, 3}};
    for (const auto& entry : kDropped)
        DropTransform(entry[0], entry[1]);
    m_icmChanged = true;
    CloseGrayProfiles();
    CScopedLock guard(*this);
    try {
        BuildGrayProfiles();
    } catch (...) {
    }
    return true;
}

bool CICMColorManager::SetRGBProfile(CFileSpec spec) {
    if (!CColorManager::SetRGBProfile(std::move(spec)))
        return false;
    DropTransform(2, 2);
    DropTransform(3, 2);
    m_icmChanged = true;
    return true;
}

bool CICMColorManager::SetCMYKProfile(CFileSpec spec) {
    if (!CColorManager::SetCMYKProfile(std::move(spec)))
        return false;
    DropTransform(2, 1);
    DropTransform(3, 1);
    m_icmChanged = true;
    return true;
}

bool CICMColorManager::SetGrayProfile(CFileSpec spec) {
    if (!CColorManager::SetGrayProfile(std::move(spec)))
        return false;
    DropTransform(2, 3);
    DropTransform(3, 3);
    m_icmChanged = true;
    return true;
}

bool CICMColorManager::SetMonitorProfile(CFileSpec spec) {
    if (!CColorManager::SetMonitorProfile(std::move(spec)))
        return false;
    static const int kDropped[5][2] = {{3, 2}, {3, 1}, {3, 3}, {0, 2}, {0, 3}};
    for (const auto& entry : kDropped)
        DropTransform(entry[0], entry[1]);
    m_icmChanged = true;
    return true;
}

void CICMColorManager::CloseGrayProfiles() {
    CScopedLock guard(*this);
    if (m_GrayProfileInput != nullptr)
        cmsCloseProfile(m_GrayProfileInput);
    if (m_GrayProfileOutput != nullptr)
        cmsCloseProfile(m_GrayProfileOutput);
    m_GrayProfileInput = nullptr;
    m_GrayProfileOutput = nullptr;
}

void CICMColorManager::CloseProfile(ProfileHandle profile) {
    if (profile != nullptr)
        cmsCloseProfile(profile);
}
