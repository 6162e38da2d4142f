// CForwardingStream: a stream that hands every operation to another, for a wrapper that
// changes one of them (it derives and overrides that one). It lends no mapping of the file,
// since reads through a mapping would pass the wrapper by.
#pragma once

#include <memory>

#include "core/Stream.h"

class CForwardingStream : public CStream {
public:
    // `inner` stays the caller's, or is deleted with this stream when `owned`.
    CForwardingStream(CStream* inner, bool owned) : m_inner(inner), m_owned(owned ? inner : nullptr) {
        SetBigEndian(inner->IsBigEndian());
    }
    void Read(void* destination, int count) override { m_inner->Read(destination, count); }
    int Write(const void* source, int count) override { return m_inner->Write(source, count); }
    void Seek(int position) override { m_inner->Seek(position); }
    int GetPosition() override { return m_inner->GetPosition(); }
    void Flush() override { m_inner->Flush(); }
    int GetLength() override { return m_inner->GetLength(); }
    void SetLength(int length) override { m_inner->SetLength(length); }
    bool IsOpen() override { return m_inner->IsOpen(); }
    CFileSpec& GetFileSpec(CFileSpec& spec) override { return m_inner->GetFileSpec(spec); }

protected:
    CStream* Inner() const { return m_inner; }

private:
    CStream* m_inner;
    std::unique_ptr<CStream> m_owned;
};
