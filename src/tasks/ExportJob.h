// CExportJob: the exports of one batch of captures delivered to a lab workflow. Each source
// raw file is exported to one output by its own export task; once every output has been
// handled the job writes "job.inf" into its folder and may delete the sources.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>

#include "core/FileSpec.h"

class CExportJob {
public:
    // The question asked when a complete job would delete its sources.
    static constexpr const char* kDeleteSourcesQuestion =
        "Vorlane export job completed - delete associated Ruvo files?";

    CExportJob(const std::string& code, std::int32_t sort, const CFileSpec& folder, bool deleteSources,
               const std::string& customerID);
    CExportJob(const CExportJob&) = delete;
    CExportJob& operator=(const CExportJob&) = delete;
    virtual ~CExportJob() = default;

    // Sets the entry of the output (replacing one for the same output), not yet written.
    void AddEntry(const CFileSpec& source, const CFileSpec& output);
    // Marks the output handled; `succeeded` false keeps its source from deletion.
    void MarkWritten(const CFileSpec& output, bool succeeded = true);
    // True when every output was handled (also for an empty job).
    bool IsComplete() const;
    // True when every output was handled and saved (also for an empty job).
    bool AllSucceeded() const;
    std::optional<CFileSpec> GetSourceAt(std::size_t index) const;
    std::size_t GetEntryCount() const { return fEntries.size(); }
    // "job.inf" in the job's folder; nothing for a job without entries or when the file
    // cannot be opened.
    void WriteJobFile() const;
    // When the job deletes its sources: deletes the source of every output that was
    // exported successfully, in map order. Sources of failed exports are kept.
    void DeleteSourceFiles() const;
    bool GetDeleteSources() const { return fDeleteSources; }
    void ClearDeleteSources() { fDeleteSources = false; }

    // The job file's text, as WriteJobFile writes it.
    std::string FormatJobFile() const;

private:
    struct Entry {
        CFileSpec source;
        bool written = false;
        bool succeeded = false;
    };

    std::int32_t fSort;
    std::map<CFileSpec, Entry> fEntries;
    bool fDeleteSources;
    std::string fCustomerID;
    std::string fCode;
    CFileSpec fFolder;
};
