// Runs every benchmark, then prints each figure beside its peer as a ratio of throughputs.
//
// Convention: a figure is measured by two benchmarks named "<figure>/ours" and "<figure>/peer" in the
// same run. The ratio is ours/peer throughput: above 1, ours is faster.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            const auto slash = name.rfind('/');
            if (slash == std::string::npos) continue;
            const std::string figure = name.substr(0, slash), side = name.substr(slash + 1);
            // Seconds per iteration; the two sides of a figure do the same work per iteration.
            const double seconds = run.GetAdjustedRealTime() / 1e9;
            if (side == "ours")
                ours_[figure] = seconds;
            else if (side == "peer")
                peer_[figure] = seconds;
        }
    }
    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n%-40s %s\n", "figure", "ours/peer throughput");
        for (const auto& [figure, ours] : ours_) {
            const auto peer = peer_.find(figure);
            if (peer == peer_.end() || ours <= 0) continue;
            std::printf("%-40s %.2f\n", figure.c_str(), peer->second / ours);
        }
    }

private:
    std::map<std::string, double> ours_, peer_;
};

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
