// Reading an INI file and every value in it, as a program reading its settings does: the file is
// parsed, then each section's keys are listed and each key's value read. Files of n sections of
// four keys each (the argument). A lookup by name does not walk the file, so the time grows with
// the file's lines (the reported complexity is N); it grew with their square before.

#include "ini/IniFile.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

static void BM_IniReadEveryValue(benchmark::State &state)
{
    const int sections = int(state.range(0));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bench.ini"));
    {
        QByteArray text;
        for (int s = 0; s < sections; ++s) {
            text += "[Раздел " + QByteArray::number(s) + "]\n";
            for (int k = 0; k < 4; ++k)
                text += "Key" + QByteArray::number(k) + "=значение " + QByteArray::number(s * 4 + k) + "\n";
        }
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size()) {
            state.SkipWithError("cannot write the INI file");
            return;
        }
    }
    for (auto _ : state) {
        const TIniFile ini(path);
        for (const QString &s : ini.ReadSections())
            for (const QString &k : ini.ReadSection(s))
                benchmark::DoNotOptimize(ini.ReadString(s, k));
    }
    state.SetComplexityN(sections);
}
BENCHMARK(BM_IniReadEveryValue)->RangeMultiplier(4)->Range(16, 4096)->Unit(benchmark::kMillisecond)->Complexity();

BENCHMARK_MAIN();
