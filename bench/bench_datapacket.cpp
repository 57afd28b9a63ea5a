// How fast data packets are read into data sets and written from them, measured on an
// outlet map of 1,000 reels and a batch of 10,000 queue entries. pugixml's parse of the
// same bytes (a DOM and nothing more: no field types, no records) is the yardstick;
// Qt's stream reader is measured beside it as the general-purpose alternative.
// At the end the ratios ours / pugixml and the batch load time are printed.
#include "client/core/datasets/clientdatasets.h"
#include "client/core/datasets/datapacket.h"
#include "client/core/datasets/dataset.h"

#include <QCoreApplication>
#include <QXmlStreamReader>
#include <benchmark/benchmark.h>
#include <pugixml.hpp>

#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using lb::DataSet;

// One packet to measure: the label names its benchmarks and summary lines, and the set name and
// fields build the data set that decode and encode load the bytes into.
struct Sample {
    const char* label;
    QString setName;
    QList<lb::FieldDef> fields;
    QByteArray bytes;
};

// The grades are cycled through the records; with quotes, an apostrophe, an ampersand and a
// non-ASCII letter among them, the packets carry text that XML has to escape or encode.
const QStringList Grades = {QStringLiteral("Hydraulic 46"), QStringLiteral("ATF Dexron III"),
                            QStringLiteral("Gear 'EP' 80W-90"), QStringLiteral("Engine 15W-40 & \"long life\""),
                            QStringLiteral("K\u00FChlerschutz")};

// The packet is built by filling a data set and writing it, so the bytes are whatever toPacket
// produces for these records.
QByteArray reelDataPacket(int reels)
{
    DataSet set(QStringLiteral("ReelData"), lb::reelDataFields());
    set.open();
    // The second and third values count in groups of four: i = 5 gives 2 and 1, and i = 8 gives 2
    // and 4.
    for (int i = 1; i <= reels; ++i)
        set.appendRecord({i, (i - 1) / 4 + 1, (i - 1) % 4 + 1, Grades[i % Grades.size()], 250.5 + i, 1.0025});
    return set.toPacket();
}

QByteArray dispenseQueuePacket(int entries)
{
    DataSet set(QStringLiteral("DispenseQueue"), lb::dispenseQueueFields());
    set.open();
    for (int i = 1; i <= entries; ++i) {
        // Every third entry is not started and gets no times; of the started ones, only even
        // entries get the flag and a second time 45,000 after the first (i = 4 gives 4000 and
        // 49000), so null and present values are mixed.
        const bool started = i % 3 != 0;
        set.appendRecord({QVariant(), Grades[i % Grades.size()], i % 64 + 1, 12.5 + i % 100 * 0.25,
                          QStringLiteral("Job %1").arg(10000 + i), QStringLiteral("AB-%1").arg(i % 977),
                          i % 2 ? QVariant(QStringLiteral("Bay 3")) : QVariant(), QVariant(), false, started,
                          started && i % 2 == 0, started ? QVariant(1000 * i) : QVariant(),
                          started && i % 2 == 0 ? QVariant(1000 * i + 45000) : QVariant()});
    }
    return set.toPacket();
}

const Sample& reelSample()
{
    // A static local is built on first call and kept for the run, so every benchmark and the
    // summary use the same bytes and building them is never timed.
    static const Sample s{"ReelData-1000", QStringLiteral("ReelData"), lb::reelDataFields(), reelDataPacket(1000)};
    return s;
}

const Sample& queueSample()
{
    static const Sample s{"DispenseQueue-10000", QStringLiteral("DispenseQueue"), lb::dispenseQueueFields(),
                          dispenseQueuePacket(10000)};
    return s;
}

void bytesProcessed(benchmark::State& state, const QByteArray& bytes)
{
    // Each iteration is credited with the input packet's size, so rates are in packet bytes a
    // second; encode is credited with the input size too.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.size());
}

// Full decode: parse, typed records, and the data set replaced by them.
void decode(benchmark::State& state, const Sample* sample)
{
    DataSet set(sample->setName, sample->fields);
    // Opened once, outside the timed loop, so only the load itself is timed.
    set.open();
    for (auto _ : state) {
        set.loadFromPacket(sample->bytes);
        // Using the record count keeps the load from being optimised away.
        benchmark::DoNotOptimize(set.recordCount());
    }
    bytesProcessed(state, sample->bytes);
}

// The reader alone: parse and typed records, no data set.
void readOnly(benchmark::State& state, const Sample* sample)
{
    for (auto _ : state) {
        const lb::packet::Content content = lb::packet::read(sample->bytes);
        benchmark::DoNotOptimize(content.records.data());
    }
    bytesProcessed(state, sample->bytes);
}

void encode(benchmark::State& state, const Sample* sample)
{
    DataSet set(sample->setName, sample->fields);
    set.open();
    // Loaded once before the loop, so every iteration writes the same full set.
    set.loadFromPacket(sample->bytes);
    for (auto _ : state) {
        const QByteArray out = set.toPacket();
        benchmark::DoNotOptimize(out.constData());
    }
    bytesProcessed(state, sample->bytes);
}

void pugixmlParse(benchmark::State& state, const Sample* sample)
{
    for (auto _ : state) {
        // A fresh document in each iteration, so every parse builds its DOM from nothing.
        pugi::xml_document document;
        const pugi::xml_parse_result result = document.load_buffer(sample->bytes.constData(), size_t(sample->bytes.size()));
        if (!result) {
            // A failed parse stops this benchmark; its runs carry error_occurred and the summary
            // leaves them out.
            state.SkipWithError(result.description());
            break;
        }
        benchmark::DoNotOptimize(document.first_child());
    }
    bytesProcessed(state, sample->bytes);
}

void qtStreamParse(benchmark::State& state, const Sample* sample)
{
    for (auto _ : state) {
        QXmlStreamReader reader(sample->bytes);
        while (!reader.atEnd()) {
            if (reader.readNext() == QXmlStreamReader::StartElement) {
                // Attributes are fetched for each start element, so the reader does more than skip
                // over tokens.
                const QXmlStreamAttributes attributes = reader.attributes();
                benchmark::DoNotOptimize(attributes.size());
            }
        }
        if (reader.hasError()) {
            state.SkipWithError(reader.errorString().toStdString().c_str());
            break;
        }
    }
    bytesProcessed(state, sample->bytes);
}

// The console output as usual, and the median processor time of each benchmark kept for
// the summary: other work on the machine stretches wall-clock times, not these.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    // Only the median aggregate of a run without error is kept, under its registered name.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            if (run.run_type != Run::RT_Aggregate || run.aggregate_name != "median" || run.error_occurred)
                continue;
            std::string name = run.run_name.str();
            // Cutting the repetition suffix gives a key such as "decode/ReelData-1000", the form
            // summarise looks up.
            name = name.substr(0, name.find("/repeats:"));
            // The adjusted time is in the run's unit; a 12 ms median divided by the millisecond
            // multiplier of 1000 is stored as 0.012 s.
            seconds_[name] = run.GetAdjustedCPUTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
        }
        ConsoleReporter::ReportRuns(runs);
    }

    // A benchmark not run, for instance one left out by a command-line filter, reads as 0 and its
    // line is skipped; a 2 MB packet in 0.010 s prints as 10 ms and 200 MB/s.
    void summarise() const
    {
        std::printf("\n");
        for (const Sample* sample : {&reelSample(), &queueSample()}) {
            const std::string label = sample->label;
            const double mb = double(sample->bytes.size()) / 1e6;
            std::printf("%s: %.2f MB packet\n", label.c_str(), mb);
            for (const char* what : {"decode", "read", "encode", "pugixml-parse", "qt-stream-parse"}) {
                if (const double s = time(std::string(what) + "/" + label); s > 0)
                    std::printf("  %-16s %9.3f ms %9.1f MB/s (median processor time)\n", what, s * 1e3, mb / s);
            }
            const double pugi = time("pugixml-parse/" + label);
            if (pugi > 0) {
                // The ratio lines need the pugixml time, since it is the divisor.
                std::printf("  ratio decode / pugixml parse: %.2f (target at most 3)\n", time("decode/" + label) / pugi);
                std::printf("  ratio encode / pugixml parse: %.2f\n", time("encode/" + label) / pugi);
            }
        }
        // The batch load figure is the decode time of the queue sample.
        const double load = time("decode/" + std::string(queueSample().label));
        if (load > 0)
            std::printf("10,000-entry batch loaded in %.2f ms (target under 50 ms)\n", load * 1e3);
    }

private:
    double time(const std::string& name) const
    {
        // A name not found gives 0, which every caller takes as "not measured".
        const auto it = seconds_.find(name);
        return it == seconds_.end() ? 0.0 : it->second;
    }

    std::map<std::string, double> seconds_;
};

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    // Each kind is registered for each sample as "kind/label", five repetitions in milliseconds
    // with only the aggregates shown, so the reporter receives the median it keeps.
    const std::vector<std::pair<const char*, void (*)(benchmark::State&, const Sample*)>> kinds = {
        {"decode", decode},          {"read", readOnly},
        {"encode", encode},          {"pugixml-parse", pugixmlParse},
        {"qt-stream-parse", qtStreamParse},
    };
    for (const Sample* sample : {&reelSample(), &queueSample()}) {
        for (const auto& [what, function] : kinds) {
            benchmark::RegisterBenchmark((std::string(what) + "/" + sample->label).c_str(), function, sample)
                ->Unit(benchmark::kMillisecond)
                ->Repetitions(5)
                ->DisplayAggregatesOnly(true);
        }
    }
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // summarise needs the reported runs, so it comes after RunSpecifiedBenchmarks.
    reporter.summarise();
    benchmark::Shutdown();
    return 0;
}
