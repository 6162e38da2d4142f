// The console reporter of the benchmarks, remembering each benchmark's best real time per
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
            // With --benchmark_repetitions the best run counts; the aggregates (mean, median,
            // stddev) are not times of a run.
            if (run.run_type == Run::RT_Aggregate)
                continue;
            const std::string name = run.benchmark_name();
            for (const std::string& key : {name, name.substr(0, name.find('/'))}) {
                const auto known = m_times.find(key);
                if (known == m_times.end() || run.GetAdjustedRealTime() < known->second)
                    m_times[key] = run.GetAdjustedRealTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> m_times;
};
