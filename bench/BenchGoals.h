#pragma once

// A console reporter that remembers each benchmark's processor time per
// iteration and, once all have run, prints each figure beside its goal.

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace zelmor::bench {

class GoalReporter : public benchmark::ConsoleReporter {
public:
    struct Goal {
        std::string function; // the benchmark's function name
        std::string what; // what the figure is, as printed
        double goalMs; // at most this many milliseconds of processor time
    };

    explicit GoalReporter(std::vector<Goal> goals)
        : m_goals(std::move(goals))
    { }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                m_cpuMs[run.run_name.function_name] = run.cpu_accumulated_time / double(run.iterations) * 1e3;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void printGoals() const
    {
        for (const Goal& goal : m_goals) {
            const auto it = m_cpuMs.find(goal.function);
            if (it != m_cpuMs.end())
                std::printf("%s: %.3f ms of processor time, ratio to goal %.2f (goal <= %g ms)\n", goal.what.c_str(),
                    it->second, it->second / goal.goalMs, goal.goalMs);
        }
    }

private:
    std::vector<Goal> m_goals;
    std::map<std::string, double> m_cpuMs;
};

} // namespace zelmor::bench
