#include "tasks/ExportJob.h"

#include <cstdio>
#include <memory>

#include "core/FinalFile.h"
#include "core/Stream.h"
#include "core/StreamFactory.h"

namespace {

// A name becomes one line of the job file: carriage returns and line feeds in it are left out,
// so that a file name cannot add lines of its own.
std::string OneLine(const std::string& text) {
    std::string line;
    line.reserve(text.size());
    for (const char c : text)
        if (c != '\r' && c != '\n')
            line.push_back(c);
    return line;
}

} // namespace

CExportJob::CExportJob(const std::string& code, std::int32_t sort, const CFileSpec& folder, bool deleteSources,
                       const std::string& customerID)
    : fSort(sort), fDeleteSources(deleteSources), fCustomerID(customerID), fCode(code), fFolder(folder) {}

void CExportJob::AddEntry(const CFileSpec& source, const CFileSpec& output) {
    fEntries[output] = Entry{source, false, false};
}

void CExportJob::MarkWritten(const CFileSpec& output, bool succeeded) {
    const auto it = fEntries.find(output);
    if (it == fEntries.end())
        return;
    it->second.written = true;
    it->second.succeeded = succeeded;
}

bool CExportJob::AllSucceeded() const {
    for (const auto& [output, entry] : fEntries)
        if (!entry.written || !entry.succeeded)
            return false;
    return true;
}

bool CExportJob::IsComplete() const {
    for (const auto& [output, entry] : fEntries)
        if (!entry.written)
            return false;
    return true;
}

std::optional<CFileSpec> CExportJob::GetSourceAt(std::size_t index) const {
    if (index >= fEntries.size())
        return std::nullopt;
    auto it = fEntries.begin();
    std::advance(it, static_cast<std::ptrdiff_t>(index));
    return it->second.source;
}

std::string CExportJob::FormatJobFile() const {
    std::string text = "CustomerID = " + OneLine(fCustomerID) + "\r\n";
    text += "Code = " + OneLine(fCode) + "\r\n";
    char sort[32];
    std::snprintf(sort, sizeof sort, "Sort = %06d\r\n", static_cast<int>(fSort));
    text += sort;
    for (const auto& [output, entry] : fEntries)
        text += OneLine(output.GetDisplayName(true)) + ":1:X\r\n";
    return text;
}

void CExportJob::WriteJobFile() const {
    if (fEntries.empty() || gStreamFactory == nullptr)
        return;
    CFileSpec spec(fFolder);
    spec.AppendToName("job.inf");
    // The lab's workflow takes the job up when its file appears: it appears whole.
    CFinalFile file(spec);
    std::unique_ptr<CStream> stream(file.OpenStream());
    if (stream == nullptr || !stream->IsOpen())
        return;
    const std::string text = FormatJobFile();
    stream->SetLength(0);
    const bool written = stream->Write(text.data(), static_cast<int>(text.size())) == 1;
    stream.reset();
    if (written)
        file.Commit();
}

void CExportJob::DeleteSourceFiles() const {
    if (!fDeleteSources || gStreamFactory == nullptr)
        return;
    for (const auto& [output, entry] : fEntries)
        if (entry.written && entry.succeeded)
            gStreamFactory->DeleteFile(entry.source);
}
