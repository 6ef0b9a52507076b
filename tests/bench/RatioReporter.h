// A console reporter that keeps every run's throughput by benchmark name and,
// after the run, prints ours beside a reference decoder or library, one line
// per argument, with the ratio ours / reference (above 1: ours is faster).
// With --benchmark_repetitions the median of the repetitions is used.
#pragma once
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

class RatioReporter : public benchmark::ConsoleReporter {
  public:
    // Ours and the reference: benchmark names without their argument.
    struct Pair {
        std::string label;
        std::string ours;
        std::string reference;
    };

    // Colours only on a terminal, as the library's own reporter does.
    RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Color : OO_None) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            auto it = run.counters.find("bytes_per_second");
            if (it == run.counters.end()) continue;
            const std::string name = run.run_name.str();
            std::vector<double>& rates = m_rates[name];  // known by name even when only aggregated
            if (run.run_type == Run::RT_Iteration)
                rates.push_back(it->second.value);
            else if (run.aggregate_name == "median")
                m_medians[name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // Each benchmark recorded under `oursPrefix`, paired with the same name
    // under `referencePrefix` and labelled by what follows the prefix.
    std::vector<Pair> PairsByPrefix(const std::string& oursPrefix,
                                    const std::string& referencePrefix) const {
        std::set<std::string> labels;
        for (const auto& [name, rates] : m_rates)
            if (name.rfind(oursPrefix, 0) == 0)
                labels.insert(Family(name.substr(oursPrefix.size())));
        std::vector<Pair> pairs;
        for (const std::string& label : labels)
            pairs.push_back({label, oursPrefix + label, referencePrefix + label});
        return pairs;
    }

    void PrintRatios(const std::string& title, const char* referenceColumn,
                     const std::vector<Pair>& pairs) const {
        std::printf("\n%s\n", title.c_str());
        std::printf("%-22s %8s %12s %14s %7s\n", "", "argument", "ours MB/s",
                    (std::string(referenceColumn) + " MB/s").c_str(), "ratio");
        for (const Pair& pair : pairs) {
            std::vector<std::string> arguments;
            for (const auto& [name, rates] : m_rates)
                if (Family(name) == pair.ours)
                    arguments.push_back(name.substr(pair.ours.size() + 1));
            // Numbers in numeric order: the shorter first.
            std::sort(arguments.begin(), arguments.end(),
                      [](const std::string& a, const std::string& b) {
                          return a.size() != b.size() ? a.size() < b.size() : a < b;
                      });
            for (const std::string& argument : arguments) {
                const double ours = Rate(pair.ours + "/" + argument);
                const double reference = Rate(pair.reference + "/" + argument);
                if (ours <= 0 || reference <= 0) continue;
                std::printf("%-22s %8s %12.1f %14.1f %7.2f\n", pair.label.c_str(), argument.c_str(),
                            ours / 1e6, reference / 1e6, ours / reference);
            }
        }
    }

  private:
    // A run's name without its last "/argument".
    static std::string Family(const std::string& name) {
        const size_t slash = name.rfind('/');
        return slash == std::string::npos ? name : name.substr(0, slash);
    }

    double Rate(const std::string& name) const {
        auto median = m_medians.find(name);
        if (median != m_medians.end()) return median->second;
        auto it = m_rates.find(name);
        if (it == m_rates.end() || it->second.empty()) return 0;
        std::vector<double> rates = it->second;
        std::sort(rates.begin(), rates.end());
        const size_t n = rates.size();
        return n % 2 ? rates[n / 2] : (rates[n / 2 - 1] + rates[n / 2]) / 2;
    }

    std::map<std::string, std::vector<double>> m_rates;
    std::map<std::string, double> m_medians;
};
