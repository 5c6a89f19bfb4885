#pragma once

// What every benchmark here prints beside Google Benchmark's table: the
// median of each run by name, and ratios between them.

#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

namespace benchreport {

// Keeps the time per iteration of every run, by name ("BM_X" or "BM_X/arg");
// with repetitions, the median stands for the run. CPU time by default: the
// machines this runs on are shared, and waiting for a core says nothing
// about the code. Wall time where the work happens in another process.
class RecordingReporter : public benchmark::ConsoleReporter {
public:
    explicit RecordingReporter(bool wallTime = false) : ConsoleReporter(OO_Tabular), m_wallTime(wallTime) {}

    std::map<std::string, double> time;

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            if (run.error_occurred)
                continue;
            const std::string name = run.run_name.args.empty()
                                         ? run.run_name.function_name
                                         : run.run_name.function_name + "/" + run.run_name.args;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            const bool single = run.run_type == Run::RT_Iteration && run.repetitions <= 1;
            if (median || single)
                time[name] = m_wallTime ? run.GetAdjustedRealTime() : run.GetAdjustedCPUTime();
        }
        ConsoleReporter::ReportRuns(runs);
    }

private:
    bool m_wallTime;
};

inline void printRatio(const char *label, double numerator, double denominator)
{
    if (numerator > 0 && denominator > 0)
        std::printf("ratio %s: %.2f\n", label, numerator / denominator);
    else
        std::printf("ratio %s: not measured\n", label);
}

// Takes --name=value out of the arguments Google Benchmark sees.
// "--name=value" taken out of the arguments (Google Benchmark refuses flags
// it does not know); fallback when absent.
inline std::string takeStringFlag(int &argc, char **argv, const char *name, std::string fallback = {})
{
    const std::string prefix = std::string("--") + name + "=";
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]).rfind(prefix, 0) == 0) {
            std::string value(argv[i] + prefix.size());
            std::copy(argv + i + 1, argv + argc, argv + i);
            --argc;
            return value;
        }
    }
    return fallback;
}

inline int takeIntFlag(int &argc, char **argv, const char *name, int fallback)
{
    const std::string value = takeStringFlag(argc, argv, name);
    return value.empty() ? fallback : std::atoi(value.c_str());
}

} // namespace benchreport
