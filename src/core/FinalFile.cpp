#include "core/FinalFile.h"

#include <memory>
#include <new>

#include "core/Stream.h"
#include "core/StreamFactory.h"
#include "core/StreamPC.h"
#include "platform/AtomicFileWrite.h"

namespace {

// The target's file spec with the last component of its name replaced by the
// temporary's file name: the folder, the way the name was given and the codes stay. A
// target that is a link to a file in another folder has its temporary beside that file:
// the returned name then holds that folder.
CFileSpec SpecBeside(const CFileSpec& target, const std::string& temporary) {
    CFileSpec spec = target;
    const std::size_t split = temporary.rfind('/');
    const std::string fileName = temporary.substr(split + 1);
    const std::string& name = target.GetName();
    const std::size_t slash = name.rfind('/');
    spec.SetName(slash == std::string::npos ? fileName : name.substr(0, slash + 1) + fileName);
    spec.SetReadOnly(false);
    if (spec.GetFullPath() != temporary && split != std::string::npos) {
        spec.SetPath(split == 0 ? "/" : temporary.substr(0, split));
        spec.SetName(fileName);
    }
    return spec;
}

} // namespace

CFinalFile::CFinalFile(const CFileSpec& target) : m_target(target), m_targetPath(target.GetFullPath()) {
    if (target.GetName().empty() || target.IsTempFile())
        return;
    m_temporary = CreateSiblingTemporary(m_targetPath);
    if (m_temporary.empty())
        return;
    m_temporarySpec = SpecBeside(target, m_temporary);
    // A name cut at the field's capacity would write somewhere else.
    if (m_temporarySpec.GetFullPath() != m_temporary)
        Discard();
}

CFinalFile::~CFinalFile() { Discard(); }

CStream* CFinalFile::OpenStream() const {
    if (!IsReady())
        return nullptr;
    if (gStreamFactory != nullptr)
        return gStreamFactory->OpenStream(m_temporarySpec);
    auto* stream = new (std::nothrow) CHandleStreamPC(m_temporarySpec);
    if (stream != nullptr && !stream->IsOpen()) {
        delete stream;
        return nullptr;
    }
    return stream;
}

bool CFinalFile::Commit() {
    if (!IsReady())
        return false;
    const bool done = ReplaceWithTemporary(m_temporary, m_targetPath);
    m_temporary.clear();
    return done;
}

void CFinalFile::Discard() {
    if (!IsReady())
        return;
    RemoveTemporary(m_temporary);
    m_temporary.clear();
}
