// How the cost of framing one read grows with its size: a read of many small packets, each
// followed by a report, at 64 KiB, 1 MiB and 4 MiB. Framing walks a read with an offset, so
// the time per byte stays flat; the ratios to the 64 KiB read are printed at the end (a
// copy of the rest of the read at every packet's end once made them grow with the size).
#include "client/core/connection/messageframer.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <string>

namespace {

constexpr qsizetype Sizes[] = {64 * 1024, 1024 * 1024, 4 * 1024 * 1024};

QByteArray readOf(qsizetype size)
{
    const QByteArray piece =
        "6<?xml version=\"1.0\"?><DATAPACKET Version=\"2.0\"><METADATA><FIELDS><FIELD attrname=\"Reel\" "
        "fieldtype=\"i4\"/></FIELDS><PARAMS/></METADATA><ROWDATA><ROW Reel=\"3\"/></ROWDATA></DATAPACKET>\r\n"
        "80  Reel 3 started\r\n";
    QByteArray read;
    read.reserve(size + piece.size());
    while (read.size() < size)
        read += piece;
    return read;
}

void frame(benchmark::State& state)
{
    const QByteArray read = readOf(state.range(0));
    for (auto _ : state) {
        lb::protocol::MessageFramer framer;
        benchmark::DoNotOptimize(framer.feed(read).messages.size());
    }
    state.SetBytesProcessed(state.iterations() * read.size());
}

class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
                continue;
            const std::string name = run.run_name.str();
            const qsizetype size = std::stoll(name.substr(name.find('/') + 1));
            nsPerByte_[size] = run.GetAdjustedCPUTime() * 1e9 / benchmark::GetTimeUnitMultiplier(run.time_unit)
                             / double(readOf(size).size());
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void summarise() const
    {
        const auto base = nsPerByte_.find(Sizes[0]);
        if (base == nsPerByte_.end())
            return;
        std::printf("\n");
        for (const auto& [size, ns] : nsPerByte_)
            std::printf("read of %8lld bytes: %.2f ns a byte, %.2f times the 64 KiB read's\n", (long long)size, ns,
                        ns / base->second);
    }

private:
    std::map<qsizetype, double> nsPerByte_;
};

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    auto* bench = benchmark::RegisterBenchmark("frame", frame);
    for (const qsizetype size : Sizes)
        bench->Arg(size);
    bench->Unit(benchmark::kMillisecond)->Repetitions(5)->DisplayAggregatesOnly(true);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.summarise();
    benchmark::Shutdown();
    return 0;
}
