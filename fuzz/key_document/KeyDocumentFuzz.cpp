// Key documents: read through every kind of value and array, with sub-coders and object
// lists, then written back; a document that parsed must parse again as written.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>

#include "FuzzSupport.h"
#include "core/KeyCoderPC.h"
#include "core/Streamable.h"

namespace {

// Reads every top-level key of its dictionary in every form, as records of unknown
// content would.
class CAnyRecord : public CStreamable {
public:
    int Decode(CKeyCoder* coder) override {
        for (const char* key : {"streamableVersion", "Name", "Gain", "Keylist", "X"}) {
            coder->ReadLong(key);
            coder->ReadDouble(key);
            coder->ReadString(key);
            unsigned count = 0;
            coder->ReadDoubleArray(key, nullptr, &count);
            std::vector<double> values(count > 64 ? 64 : count);
            unsigned filled = static_cast<unsigned>(values.size());
            if (filled > 0)
                coder->ReadDoubleArray(key, values.data(), &filled);
        }
        return 0;
    }
};

void ReadEverything(CKeyCoderPC& coder) {
    for (const std::string& key : coder.GetKeys()) {
        coder.ReadLong(key);
        coder.ReadDouble(key);
        coder.ReadBool(key);
        coder.ReadWString(key);
        char buffer[16];
        int length = sizeof buffer;
        coder.ReadData(key, buffer, &length);
        unsigned count = 0;
        coder.ReadStringArray(key, nullptr, &count);
        std::vector<std::string> strings(count > 64 ? 64 : count);
        unsigned filled = static_cast<unsigned>(strings.size());
        if (filled > 0)
            coder.ReadStringArray(key, strings.data(), &filled);
        unsigned objects = 0;
        coder.ReadObjectList(key, nullptr, &objects);
        std::vector<CAnyRecord> records(objects > 16 ? 16 : objects);
        std::vector<CStreamable*> pointers;
        for (CAnyRecord& record : records)
            pointers.push_back(&record);
        unsigned taken = static_cast<unsigned>(pointers.size());
        if (taken > 0)
            coder.ReadObjectList(key, pointers.data(), &taken);
        CAnyRecord record;
        coder.ReadObject(key, &record);
        std::unique_ptr<CKeyCoderPC> sub(coder.CreateSubCoder(key));
        if (sub)
            sub->GetDocumentText();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::SetUpProcess();
    fuzz::CInputStream input(data, size);
    std::unique_ptr<CKeyCoderPC> coder;
    try {
        coder = std::make_unique<CKeyCoderPC>(input.get(), input.size());
    } catch (const std::exception&) {
        return 0;
    }
    ReadEverything(*coder);
    coder->WriteLong("Added", 1);
    std::string text = coder->GetDocumentText();
    fuzz::COutputStream output;
    coder->WriteDocument(output.get(), true);
    if (coder->IsReadOnly()) {
        CStreamDirectMemory again(text.data(), static_cast<int>(text.size()));
        try {
            CKeyCoderPC reread(&again, static_cast<int>(text.size()));
            if (!reread.IsReadOnly())
                std::abort(); // a parsed document was written so that it no longer parses
        } catch (const std::exception&) {
            std::abort();
        }
    }
    return 0;
}
