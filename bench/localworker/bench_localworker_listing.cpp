// Listing a worktree folder of 20,000 entries straight from disk, sorted for
// the file tree, against QDir::entryList of the same folder in the same run
// (unsorted, and with its own name sort). The ratio to report is
// BM_ListWorktreeFolder over BM_QDirEntryList (goal: at most 1.5); it is
// printed after the runs, beside the ratio to the sorted QDir listing.

#include "app/LocalWorktreeFiles.h"
#include "app/ModelListOrdering.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>
#include <cstdio>
#include <map>
#include <string>

using namespace zelmor;

namespace {

constexpr int kEntries = 20'000;

// One folder for the whole run: files with mixed case and numbers, a tenth of them folders.
const QTemporaryDir& largeFolder()
{
    static QTemporaryDir* dir = [] {
        auto* made = new QTemporaryDir;
        QDir root(made->path());
        for (int i = 0; i < kEntries; ++i) {
            const QString name = QStringLiteral("%1Module%2_part%3.ts")
                                     .arg(i % 3 == 0 ? QStringLiteral("a") : QStringLiteral("B"))
                                     .arg(i % 97)
                                     .arg(i);
            if (i % 10 == 0) {
                root.mkdir(name);
            } else {
                QFile file(root.filePath(name));
                file.open(QIODevice::WriteOnly);
            }
        }
        return made;
    }();
    return *dir;
}

void BM_ListWorktreeFolder(benchmark::State& state)
{
    const QUrl root = QUrl::fromLocalFile(largeFolder().path());
    for (auto _ : state) {
        auto entries = listLocalWorktreeDirectory(root, QString());
        benchmark::DoNotOptimize(entries);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_ListWorktreeFolder)->Unit(benchmark::kMillisecond);

void BM_QDirEntryList(benchmark::State& state)
{
    const QString path = largeFolder().path();
    for (auto _ : state) {
        QStringList names
            = QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Unsorted);
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_QDirEntryList)->Unit(benchmark::kMillisecond);

void BM_QDirEntryListSorted(benchmark::State& state)
{
    const QString path = largeFolder().path();
    for (auto _ : state) {
        QStringList names = QDir(path).entryList(
            QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::DirsFirst | QDir::Name | QDir::IgnoreCase);
        benchmark::DoNotOptimize(names);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_QDirEntryListSorted)->Unit(benchmark::kMillisecond);

// The sort alone: keys computed once against the comparison that folds on every call.
QList<DirectoryEntry> unsortedEntries()
{
    QList<DirectoryEntry> entries;
    for (int i = 0; i < kEntries; ++i)
        entries.append(DirectoryEntry {
            QStringLiteral("Module%1_part%2.ts").arg((i * 7919) % kEntries).arg(i % 13), i % 10 == 0 });
    return entries;
}

void BM_SortKeyed(benchmark::State& state)
{
    const QList<DirectoryEntry> source = unsortedEntries();
    for (auto _ : state) {
        QList<DirectoryEntry> entries = source;
        sortDirectoryEntriesByKey(entries);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_SortKeyed)->Unit(benchmark::kMillisecond);

void BM_SortComparing(benchmark::State& state)
{
    const QList<DirectoryEntry> source = unsortedEntries();
    for (auto _ : state) {
        QList<DirectoryEntry> entries = source;
        sortDirectoryEntries(entries);
        benchmark::DoNotOptimize(entries);
    }
}
BENCHMARK(BM_SortComparing)->Unit(benchmark::kMillisecond);

// Keeps each benchmark's wall time per iteration for the ratios printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    RatioReporter()
        : ConsoleReporter(OO_None)
    { }
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Iteration && run.iterations > 0)
                msByName[run.run_name.function_name] = run.real_accumulated_time / double(run.iterations) * 1e3;
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> msByName;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    const auto& ms = reporter.msByName;
    if (ms.count("BM_ListWorktreeFolder") && ms.count("BM_QDirEntryList") && ms.count("BM_QDirEntryListSorted")) {
        const double listing = ms.at("BM_ListWorktreeFolder");
        std::printf("listing and sorting %d entries: %.1f ms; QDir::entryList %.1f ms, ratio %.2f (goal <= 1.5); "
                    "QDir::entryList sorted by name %.1f ms, ratio %.2f\n",
            kEntries, listing, ms.at("BM_QDirEntryList"), listing / ms.at("BM_QDirEntryList"),
            ms.at("BM_QDirEntryListSorted"), listing / ms.at("BM_QDirEntryListSorted"));
    }
    return 0;
}
