// The deposit view's rules without a window: the list's rows, the paging arithmetic and the
// control switches.
#include "core/ListResponse.h"
#include "shell/deposit/DepositLogic.h"
#include "ui/ClientFormat.h"

#include <gtest/gtest.h>

namespace {

// The parse takes ten tab-separated fields per line: firm name, client name, firm ID, client ID,
// currency, full, free and locked deposit, state, then a last field that feeds the total. The
// total here is "43", the last line's last field, not the 42 of the first two lines.
TEST(DepositList, RowsAndTotal)
{
    // Out-parameter that the parse overwrites on every call, as the empty answer further down
    // shows.
    QString total;
    const auto rows = ParseFirmsDeposit(QStringLiteral("ООО «Зерно»\tКФХ «Колос»\t501\t7001\tBYN\t1 000,00\t900,00\t100,00\t1\t42\n"
                                                       "ООО «Зерно»\tСПК «Рассвет»\t501\t7002\tUSD\t5,00\t5,00\t0,00\tx\t42\n"
                                                       "ОАО «Нива»\tОАО «Нива»\t502\t7003\tBYN\t1\t1\t0\t257\t43"),
                                       total);
    // The amounts come back exactly as received, with the space and the decimal comma of "1
    // 000,00", so the parse does no number formatting.
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].FirmName, QStringLiteral("ООО «Зерно»"));
    EXPECT_EQ(rows[0].ClientName, QStringLiteral("КФХ «Колос»"));
    EXPECT_EQ(rows[0].FirmID, QStringLiteral("501"));
    EXPECT_EQ(rows[0].ClientID, QStringLiteral("7001"));
    EXPECT_EQ(rows[0].Currency, QStringLiteral("BYN"));
    EXPECT_EQ(rows[0].FullDeposit, QStringLiteral("1 000,00"));
    EXPECT_EQ(rows[0].FreeDeposit, QStringLiteral("900,00"));
    EXPECT_EQ(rows[0].LockDeposit, QStringLiteral("100,00"));
    EXPECT_EQ(rows[0].State, 1);
    EXPECT_EQ(rows[1].State, 0); // lenient
    // 257 is 256 + 1, so its low eight bits give 1.
    EXPECT_EQ(rows[2].State, 1); // 257 kept in eight bits
    EXPECT_EQ(total, QStringLiteral("43"));

    // An empty answer has no rows and a total of 0, not the previous one.
    EXPECT_TRUE(ParseFirmsDeposit(u"", total).empty());
    EXPECT_EQ(total, QStringLiteral("0"));
    // Nine fields instead of ten throw EListFormatError, so a short line is rejected rather than
    // padded.
    EXPECT_THROW(ParseFirmsDeposit(u"ООО\tКФХ\t501\t7001\tBYN\t1\t1\t0\t0", total), EListFormatError);
}

// One step of the paging script and what it must leave.
struct PagingStep
{
    char button; // '>' next, '<' previous, 's' page size, 'r' search
    int argument; // the page size for 's'
    // The expected return of Next or Previous; for 's' and 'r' the runner's default true is
    // compared, so those steps must say true.
    bool loads;
    // The "first-last" text of the range label, for example "31-60".
    QString range;
    bool previousVisible;
    bool nextVisible;
    // The page number, counted from 1.
    int frameNum;
    // The number of the first record on the page, counted from 1: 31 on page 2 of 30.
    int recordNumber;
};

// Each call starts from a fresh TDepositPaging, and first checks its starting state: range "1-30",
// previous hidden and next shown before any total is known. Each step presses one button, then
// compares all five fields of the paging.
void RunScript(const QString &total, const std::vector<PagingStep> &steps)
{
    TDepositPaging p;
    EXPECT_EQ(p.Range, QStringLiteral("1-30"));
    EXPECT_FALSE(p.PreviousVisible);
    EXPECT_TRUE(p.NextVisible);
    // Numbers the steps from 1 so that a failure names the step.
    int n = 0;
    for (const PagingStep &s : steps) {
        SCOPED_TRACE(testing::Message() << "step " << ++n << " '" << s.button << "'");
        bool loads = true;
        switch (s.button) {
        case '>': loads = p.Next(total); break;
        case '<': loads = p.Previous(total); break;
        // SetPageSize and Restart return nothing, so loads keeps its default of true.
        case 's': p.SetPageSize(s.argument); break;
        // Any other letter runs Restart; 'r' is only the script's convention.
        default: p.Restart(); break;
        }
        EXPECT_EQ(loads, s.loads);
        EXPECT_EQ(p.Range, s.range);
        EXPECT_EQ(p.PreviousVisible, s.previousVisible);
        EXPECT_EQ(p.NextVisible, s.nextVisible);
        EXPECT_EQ(p.FrameNum, s.frameNum);
        EXPECT_EQ(p.RecordNumber, s.recordNumber);
    }
}

// 75 records in pages of 30 give 1-30, 31-60 and 61-75: the last range ends at the total, not at
// 90. On page 3 a further Next returns false and changes nothing, since 61 + 30 = 91 is past 75.
TEST(DepositPaging, SeventyFiveClientsInPagesOfThirty)
{
    RunScript(QStringLiteral("75"), {
                                        {'>', 0, true, QStringLiteral("31-60"), true, true, 2, 31},
                                        {'>', 0, true, QStringLiteral("61-75"), true, false, 3, 61},
                                        {'>', 0, false, QStringLiteral("61-75"), true, false, 3, 61},
                                        {'<', 0, true, QStringLiteral("31-60"), true, true, 2, 31},
                                        {'<', 0, true, QStringLiteral("1-30"), false, true, 1, 1},
                                    });
}

// After 's' 50 the next page is 51-75 and next hides, because 51 + 50 is past 75; 'r' then keeps
// the size of 50.
TEST(DepositPaging, SizeChangeSearchAndShortLists)
{
    // A new page size and a new search both return to page 1 in every respect.
    RunScript(QStringLiteral("75"), {
                                        {'>', 0, true, QStringLiteral("31-60"), true, true, 2, 31},
                                        {'s', 50, true, QStringLiteral("1-50"), false, true, 1, 1},
                                        {'>', 0, true, QStringLiteral("51-75"), true, false, 2, 51},
                                        {'r', 0, true, QStringLiteral("1-50"), false, true, 1, 1},
                                    });
    // 25 clients in pages of 30: ">>" stays and does nothing.
    RunScript(QStringLiteral("25"), {{'>', 0, false, QStringLiteral("1-30"), false, true, 1, 1}});
    // No client: neither button moves.
    RunScript(QStringLiteral("0"), {{'>', 0, false, QStringLiteral("1-30"), false, true, 1, 1},
                                    {'<', 0, false, QStringLiteral("1-30"), false, true, 1, 1}});

    TDepositPaging p;
    // Next reads the total as a number, and text that is not a number throws EConvertError instead
    // of counting as zero.
    EXPECT_THROW(p.Next(QStringLiteral("много")), EConvertError);
}

TEST(DepositButtons, ByFlagAndSelectedRow)
{
    // rows[0] keeps State 0 (under control) and rows[1] has State 1.
    std::vector<TFirmDepositInfo> rows(2);
    rows[1].State = 1;
    // The button state before the call; when no row can be switched, the current button keeps this
    // caption.
    const TDepositButtons start{false, QStringLiteral("Включить контроль"), false, QStringLiteral("Включить контроль всем")};
    const struct
    {
        int flag;
        int index;
        bool curEnabled;
        QString curCaption;
        QString allCaption;
    } cases[] = {
        {0, 0, false, QStringLiteral("Включить контроль"), QStringLiteral("Включить контроль всем")},
        {1, 0, true, QStringLiteral("Отключить контроль"), QStringLiteral("Отключить контроль всем")},
        {1, 1, true, QStringLiteral("Включить контроль"), QStringLiteral("Отключить контроль всем")},
        {7, 1, true, QStringLiteral("Включить контроль"), QStringLiteral("Отключить контроль всем")},
        {1, 2, false, QStringLiteral("Включить контроль"), QStringLiteral("Отключить контроль всем")}, // stale selection
        {1, -1, false, QStringLiteral("Включить контроль"), QStringLiteral("Отключить контроль всем")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << "flag " << c.flag << " index " << c.index);
        const TDepositButtons b = DepositButtons(c.flag, rows, c.index, start);
        EXPECT_EQ(b.CurEnabled, c.curEnabled);
        EXPECT_EQ(b.CurCaption, c.curCaption);
        // The switch for all is enabled in every case. Its caption follows the flag alone.
        EXPECT_TRUE(b.AllEnabled);
        EXPECT_EQ(b.AllCaption, c.allCaption);
    }
    EXPECT_FALSE(DepositButtons(1, {}, 0, start).CurEnabled);

    // Both toggles give 1 only for 0, and 0 for any other value.
    EXPECT_EQ(NewFirmState(0), 1);
    EXPECT_EQ(NewFirmState(1), 0);
    EXPECT_EQ(NewFirmState(2), 0);
    EXPECT_EQ(NewSessionControl(0), 1);
    EXPECT_EQ(NewSessionControl(3), 0);
    // The cell shows "+" only when the flag is set and the state is not 1; state 2 still counts as
    // under control.
    EXPECT_EQ(ControlCellText(0, 0), QStringLiteral("-"));
    EXPECT_EQ(ControlCellText(1, 0), QStringLiteral("+"));
    EXPECT_EQ(ControlCellText(1, 1), QStringLiteral("-"));
    EXPECT_EQ(ControlCellText(1, 2), QStringLiteral("+"));
    // Of the roles tried, only 3 and 4 may switch the control.
    for (int role : {3, 4})
        EXPECT_TRUE(CanControlDeposit(role));
    for (int role : {0, 1, 5, 10})
        EXPECT_FALSE(CanControlDeposit(role));
}

} // namespace
