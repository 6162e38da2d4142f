// The console reporter of the benchmarks, remembering each benchmark's real time per
// iteration so that main() can print the ratio to its reference. Times are kept under the
// full name and under the name without its arguments ("BM_Write/7000" and "BM_Write").
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

class CRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            const std::string name = run.benchmark_name();
            m_times[name] = run.GetAdjustedRealTime();
            m_times[name.substr(0, name.find('/'))] = run.GetAdjustedRealTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
};
