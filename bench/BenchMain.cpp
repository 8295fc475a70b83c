// Runs every benchmark, then prints each figure beside its peer in one table: the work, our figure and
// the peer's (throughput where the benchmark counts bytes, else the time of one operation), the ratio
// of throughputs (above 1, ours is faster) and the path ours ran on (the unit's provider, which the
// benchmark puts in its label).
//
// Convention: a figure is measured by benchmarks named "<figure>/ours" (or "<figure>/ours_<form>",
// one row each) and "<figure>/peer", or "Ours<Name>/<args>" and "Peer<Name>/<args>", in the same run.
// An ours figure named "..._portable" is set beside the peer of the same work without the suffix.
// A benchmark named "<figure>/base_<what>" is a yardstick of our own (what one core reads of the same
// buffer, the same digest over memory instead of a file): every ours row of the figure also gets a
// row "<figure> vs <what>", with the yardstick in the peer's column.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

struct TFigure {
    double seconds = 0;        // processor time per iteration
    double bytesPerSecond = 0; // 0: the benchmark counts no bytes
    std::string path;
};

std::string Shown(const TFigure& f) {
    char text[64];
    if (f.bytesPerSecond >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB/s", f.bytesPerSecond / 1e9);
    else if (f.bytesPerSecond > 0)
        std::snprintf(text, sizeof text, "%.1f MB/s", f.bytesPerSecond / 1e6);
    else if (f.seconds >= 1e-3)
        std::snprintf(text, sizeof text, "%.2f ms", f.seconds * 1e3);
    else
        std::snprintf(text, sizeof text, "%.2f µs", f.seconds * 1e6);
    return text;
}

class TRatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const auto& run : runs) {
            if (run.run_type != Run::RT_Iteration || run.error_occurred) continue;
            const std::string name = run.benchmark_name();
            // Manual timing suffixes the name; those figures carry their ratio in the label.
            if (name.find("/manual_time") != std::string::npos) continue;
            TFigure figure;
            // Processor time, as the library's byte rates are: on a busy machine the wall clock also
            // counts the time the benchmark waited for its core.
            figure.seconds = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
            const auto bytes = run.counters.find("bytes_per_second");
            if (bytes != run.counters.end()) figure.bytesPerSecond = bytes->second.value;
            figure.path = run.report_label;
            const auto slash = name.find('/');
            if (slash == std::string::npos) continue;
            const std::string head = name.substr(0, slash), tail = name.substr(slash + 1);
            if (head.rfind("Ours", 0) == 0)
                Add(head.substr(4) + "/" + tail, "", figure, true);
            else if (head.rfind("Peer", 0) == 0)
                Add(head.substr(4) + "/" + tail, "", figure, false);
            else if (tail == "peer")
                Add(head, "", figure, false);
            else if (tail == "ours")
                Add(head, "", figure, true);
            else if (tail.rfind("ours_", 0) == 0)
                Add(head, tail.substr(5), figure, true);
            else if (tail.rfind("base_", 0) == 0) {
                base_[head].first = tail.substr(5);
                base_[head].second.push_back(figure);
            }
        }
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        std::printf("\n| work | ours | peer | ratio | path |\n|---|---|---|---|---|\n");
        for (const auto& [key, oursRuns] : ours_) {
            const auto& [work, form] = key;
            const TFigure ours = Median(oursRuns);
            if (ours.seconds <= 0) continue;
            const std::string shownWork = form.empty() ? work : work + " (" + form + ")";
            auto peer = peer_.find(work);
            const std::string suffix = "_portable";
            if (peer == peer_.end() && work.size() > suffix.size() &&
                work.compare(work.size() - suffix.size(), suffix.size(), suffix) == 0)
                peer = peer_.find(work.substr(0, work.size() - suffix.size()));
            if (peer != peer_.end()) Row(shownWork, ours, Median(peer->second));
            const auto base = base_.find(work);
            if (base != base_.end())
                Row(shownWork + " vs " + base->second.first, ours, Median(base->second.second));
        }
    }

private:
    // The run of median time (the upper middle one of an even number): on a shared machine one slow run
    // moves a mean, not a median.
    static TFigure Median(std::vector<TFigure> runs) {
        std::sort(runs.begin(), runs.end(),
                  [](const TFigure& a, const TFigure& b) { return a.seconds < b.seconds; });
        return runs[runs.size() / 2];
    }

    static void Row(const std::string& work, const TFigure& ours, const TFigure& other) {
        std::printf("| %s | %s | %s | %.2f | %s |\n", work.c_str(), Shown(ours).c_str(), Shown(other).c_str(),
                    other.seconds / ours.seconds, ours.path.empty() ? "-" : ours.path.c_str());
    }

    void Add(const std::string& work, const std::string& form, const TFigure& figure, bool ours) {
        if (ours)
            ours_[{work, form}].push_back(figure);
        else
            peer_[work].push_back(figure);
    }

    // Every repetition's figure (--benchmark_repetitions); the table shows the median run.
    std::map<std::pair<std::string, std::string>, std::vector<TFigure>> ours_;
    std::map<std::string, std::vector<TFigure>> peer_;
    std::map<std::string, std::pair<std::string, std::vector<TFigure>>> base_; // with the yardstick's name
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
