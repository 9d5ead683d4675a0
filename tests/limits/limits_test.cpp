// Every case is held to a time limit: ctest lists one for each, and a case that overruns fails
// within it, saying where it waited (the probe program's cases, run as children with a 9 s limit).

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>

namespace {

// Line numbers in the probe, found by the text they carry, so that the test does not go stale.
int ProbeLine(const QString &text)
{
    QFile probe(QStringLiteral(ZT_LIMITS_PROBE_SOURCE));
    if (!probe.open(QIODevice::ReadOnly))
        return -1;
    const QStringList lines = QString::fromUtf8(probe.readAll()).split(u'\n');
    // i + 1 turns the index into the 1-based number that a failure location prints; the first
    // matching line wins, so each marker text must appear only once in the probe.
    for (int i = 0; i < lines.size(); ++i)
        if (lines[i].contains(text))
            return i + 1;
    return -1;
}

// The defaults stay when the probe had to be killed: exit code -1, not crashed, and only a note as
// output.
struct TProbeRun
{
    int exitCode = -1;
    bool crashed = false;
    QString output;
};

// Runs one probe case alone, with ZT_CASE_LIMIT set to 9 and the offscreen Qt platform; merged
// channels put failure lines and the GoogleTest summary into one output to search.
TProbeRun RunProbe(const char *caseName)
{
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("ZT_CASE_LIMIT"), QStringLiteral("9"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(QStringLiteral(ZT_LIMITS_PROBE),
                {QStringLiteral("--gtest_filter=Probe.") + QLatin1String(caseName)});
    TProbeRun run;
    // 60 s is far beyond the 9 s limit, so reaching it means the limit did not stop the case; the
    // child is killed and reaped before returning.
    if (!probe.waitForFinished(60000)) {
        probe.kill();
        probe.waitForFinished();
        run.output = QStringLiteral("(the probe did not end within 60 s)");
        return run;
    }
    run.exitCode = probe.exitCode();
    // A crash counts as failing just like a nonzero exit code.
    run.crashed = probe.exitStatus() == QProcess::CrashExit;
    run.output = QString::fromUtf8(probe.readAll());
    return run;
}

struct TOverrun
{
    const char *probeCase;
    const char *lineText;             // the line the failure must name (a text on it), or nullptr
    std::vector<const char *> says;   // texts the output must hold
    std::vector<const char *> nots;   // texts it must not
    // Whether the child run must end failed.
    bool fails;
};

void PrintTo(const TOverrun &c, std::ostream *os) { *os << c.probeCase; }

class CaseOverrun : public ::testing::TestWithParam<TOverrun>
{
};

TEST_P(CaseOverrun, FailsWithinItsLimitAndSaysWhere)
{
    const TOverrun &c = GetParam();
    const TProbeRun run = RunProbe(c.probeCase);
    EXPECT_EQ(run.exitCode != 0 || run.crashed, c.fails) << run.output.toStdString();
    if (c.lineText) {
        const int line = ProbeLine(QLatin1String(c.lineText));
        // ASSERT stops the row when the marker is not found, rather than searching for
        // "limits_probe.cpp:-1".
        ASSERT_GT(line, 0);
        EXPECT_TRUE(run.output.contains(QStringLiteral("limits_probe.cpp:%1").arg(line))) << run.output.toStdString();
    }
    for (const char *text : c.says)
        EXPECT_TRUE(run.output.contains(QString::fromUtf8(text))) << text << "\n" << run.output.toStdString();
    for (const char *text : c.nots)
        EXPECT_FALSE(run.output.contains(QString::fromUtf8(text))) << text << "\n" << run.output.toStdString();
}

// In WaitsTwiceWithoutLimit the first wait uses up the case's 9 s, so the second must give up
// after 0 s; WaitsWithALimitOfItsOwn must pass, since its own 50 ms limit only makes waitUntil
// return false, and nothing may say "gave up".
INSTANTIATE_TEST_SUITE_P(
    Probe, CaseOverrun,
    ::testing::Values(
        TOverrun{"WaitsForSomethingThatNeverComes",
                 "[never comes]",
                 {"gave up after", "case's 9 s limit: its condition never held; it saw polls"},
                 {"is stopped here"},
                 true},
        TOverrun{"WaitsTwiceWithoutLimit", "[first of two]", {"gave up after", "gave up after 0 s"}, {"is stopped here"}, true},
        TOverrun{"BlocksOutsideAnyWait",
                 nullptr,
                 {"Probe.BlocksOutsideAnyWait has run ", " s of its 9 s limit and is stopped here",
                  "It is in no wait of the test's"},
                 {},
                 true},
        TOverrun{"BlocksInsideAWait", "[blocks inside]", {"is stopped here. It waits at"}, {}, true},
        TOverrun{"DriverWhoseStepNeverComes", "[driver]", {"its step 1 of 1 never became ready"}, {}, true},
        TOverrun{"WaitsWithALimitOfItsOwn", nullptr, {"[  PASSED  ] 1 test"}, {"gave up"}, false}),
    [](const ::testing::TestParamInfo<TOverrun> &info) { return std::string(info.param.probeCase); });

// Every case ctest knows has a time limit, and a GoogleTest case is told its own.
TEST(CaseLimits, EveryCaseCtestListsHasALimitAndKnowsIt)
{
    // --show-only=json-v1 lists the tests with their properties as JSON without running any of
    // them.
    QProcess ctest;
    ctest.start(QStringLiteral(ZT_CTEST_COMMAND),
                {QStringLiteral("--test-dir"), QStringLiteral(ZT_TESTS_BINARY_DIR), QStringLiteral("--show-only=json-v1")});
    ASSERT_TRUE(ctest.waitForFinished(60000));
    ASSERT_EQ(ctest.exitCode(), 0) << ctest.readAllStandardError().toStdString();
    const QJsonArray tests = QJsonDocument::fromJson(ctest.readAllStandardOutput()).object().value(u"tests").toArray();
    bool listsThisCase = false;
    QStringList without;
    for (const QJsonValue &t : tests) {
        const QString name = t[u"name"].toString();
        // The list must hold this very case; otherwise an empty or wrong list would pass.
        listsThisCase = listsThisCase || name == u"CaseLimits.EveryCaseCtestListsHasALimitAndKnowsIt";
        double timeout = 0;
        QStringList environment;
        for (const QJsonValue &p : t[u"properties"].toArray()) {
            if (p[u"name"].toString() == u"TIMEOUT")
                timeout = p[u"value"].toDouble();
            else if (p[u"name"].toString() == u"ENVIRONMENT")
                for (const QJsonValue &e : p[u"value"].toArray())
                    environment << e.toString();
        }
        // A name with a dot is taken as a GoogleTest case, which must also carry ZT_CASE_LIMIT
        // equal to its TIMEOUT; TIMEOUT 30 requires "ZT_CASE_LIMIT=30". A case with no TIMEOUT
        // property keeps 0 and is reported.
        const bool gtestCase = name.contains(u'.');
        if (timeout <= 0 || (gtestCase && !environment.contains(QStringLiteral("ZT_CASE_LIMIT=%1").arg(timeout))))
            without << QStringLiteral("%1 (TIMEOUT %2, ENVIRONMENT %3)").arg(name).arg(timeout).arg(environment.join(u' '));
    }
    EXPECT_TRUE(listsThisCase);
    // Reports how many cases lack their limit and names the first five.
    EXPECT_TRUE(without.isEmpty()) << without.size() << " cases without their limit, e.g. "
                                   << without.mid(0, 5).join(QStringLiteral("; ")).toStdString();
}

} // namespace
