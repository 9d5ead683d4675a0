// The reference-data loader's parsers: one table per list, rows in the server's order.

#include "shell/reference/GetIncotermsThread.h"
#include "core/ListResponse.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <functional>

namespace {

using TParse = void (TGetIncotermsDataModuleThread::*)(const QString &);

// Every record of a table as texts in the client format, fields joined by "|".
QStringList Rows(const TMemTable &table)
{
    QStringList rows;
    for (int r = 0; r < table.RecordCount(); ++r) {
        QStringList fields;
        for (int f = 0; f < table.FieldCount(); ++f)
            fields << table.StringAt(r, f);
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

struct ParserCase
{
    // The case name, printed by PrintTo and used as the instance name.
    const char *name;
    TParse parse;
    // Pointer to the table member that the parser fills, read back through dm.*c.table after the
    // call.
    TMemTable TGetIncotermsDataModuleThread::*table;
    QString answer;
    QStringList expected;
};

void PrintTo(const ParserCase &c, std::ostream *os)
{
    *os << c.name;
}

class IncotermsParser : public testing::TestWithParam<ParserCase>
{
};

TEST_P(IncotermsParser, FillsTableInServerOrder)
{
    const ParserCase &c = GetParam();
    TGetIncotermsDataModuleThread dm;
    (dm.*c.parse)(c.answer);
    const TMemTable &table = dm.*c.table;
    EXPECT_EQ(Rows(table), c.expected);
    // After a fill the cursor is on the first record (RecNo 1); an empty table reports 0.
    EXPECT_EQ(table.RecNo(), c.expected.isEmpty() ? 0 : 1);
}

const ParserCase kParserCases[] = {
    {"ClientsCodeAndNameWithTwoBlanks", &TGetIncotermsDataModuleThread::GetOwnClients,
     &TGetIncotermsDataModuleThread::cdsTraderClientsThread,
     QStringLiteral("190512345\tОАО «Борисовский КХП»\n290123456\tООО «АгроЗерноТрейд»\n"),
     {QStringLiteral("190512345|190512345  ОАО «Борисовский КХП»"),
      QStringLiteral("290123456|290123456  ООО «АгроЗерноТрейд»")}},
    {"ClientsEmptyAnswer", &TGetIncotermsDataModuleThread::GetOwnClients,
     &TGetIncotermsDataModuleThread::cdsTraderClientsThread, QString(), {}},
    {"BranchesIdLenient", &TGetIncotermsDataModuleThread::GetOwnClientBranches,
     &TGetIncotermsDataModuleThread::cdsClientBranchesThread,
     QStringLiteral("190512345\t11\tФилиал «Жодинский элеватор»\n190512345\tx\tЗерносклад\n"),
     {QStringLiteral("190512345|11|Филиал «Жодинский элеватор»"), QStringLiteral("190512345|0|Зерносклад")}},
    // Texts are kept whole, whatever the characters: no single-byte code page in between.
    {"BranchesKeepUnicode", &TGetIncotermsDataModuleThread::GetOwnClientBranches,
     &TGetIncotermsDataModuleThread::cdsClientBranchesThread,
     QStringLiteral("590876543\t7\tOddział Łódź — Гродно ў\n"),
     {QStringLiteral("590876543|7|Oddział Łódź — Гродно ў")}},
    {"DeliveryConditionsSwapped", &TGetIncotermsDataModuleThread::GetOwnUslPost,
     &TGetIncotermsDataModuleThread::cdsUslPostThread,
     QStringLiteral("FCA\tфранко-вагон ст. отправления\nEXW\tфранко-элеватор продавца"),
     {QStringLiteral("франко-вагон ст. отправления|FCA"), QStringLiteral("франко-элеватор продавца|EXW")}},
    {"Funds", &TGetIncotermsDataModuleThread::GetOwnFunds, &TGetIncotermsDataModuleThread::cdsFundsThread,
     QStringLiteral("1\tСобственные средства\n2\tКредитные средства банка\n"),
     {QStringLiteral("1|Собственные средства"), QStringLiteral("2|Кредитные средства банка")}},
    // The rate is read in the client format: decimal comma; anything else is -1.
    {"VatRates", &TGetIncotermsDataModuleThread::GetAllAct, &TGetIncotermsDataModuleThread::cdsActThread,
     QStringLiteral("1\t20\t20%\n2\t9,5\t9,5%\n3\tБез НДС\tБез НДС\n4\t9.5\t9.5%\nx\t\t\n"),
     {QStringLiteral("1|20|20%"), QStringLiteral("2|9,5|9,5%"), QStringLiteral("3|-1|Без НДС"),
      QStringLiteral("4|-1|9.5%"), QStringLiteral("0|-1|")}},
    {"PriceSteps", &TGetIncotermsDataModuleThread::GetAllPriceStep, &TGetIncotermsDataModuleThread::cdsPriceStepThread,
     QStringLiteral("0,01\n0,5\n10\nшаг\n"),
     {QStringLiteral("0,01"), QStringLiteral("0,5"), QStringLiteral("10"), QStringLiteral("0")}},
    {"Locations", &TGetIncotermsDataModuleThread::GetAllLocation, &TGetIncotermsDataModuleThread::cdsLocationThread,
     QStringLiteral("1\tМинская обл., г. Борисов, элеватор\n\tбез номера\n"),
     {QStringLiteral("1|Минская обл., г. Борисов, элеватор"), QStringLiteral("0|без номера")}},
    {"CurrencyBidCurrencyName", &TGetIncotermsDataModuleThread::GetOwnValutaFiltr,
     &TGetIncotermsDataModuleThread::cdsValutaThread,
     QStringLiteral("000\tлюбая\t2\t0\n933\tBYN\t2\t1\n"),
     {QStringLiteral("000|Валюта заявки"), QStringLiteral("933|BYN")}},
    {"CurrencyAdjacentRepeatsDropped", &TGetIncotermsDataModuleThread::GetOwnValutaFiltr,
     &TGetIncotermsDataModuleThread::cdsValutaThread,
     QStringLiteral("933\tBYN\t2\t1\n933\tBYN\t2\t1\n840\tUSD\t2\t0\n933\tBYN\t2\t1\n"),
     {QStringLiteral("933|BYN"), QStringLiteral("840|USD"), QStringLiteral("933|BYN")}},
    {"CurrencyEmptyFirstCodeSkipped", &TGetIncotermsDataModuleThread::GetOwnValutaFiltr,
     &TGetIncotermsDataModuleThread::cdsValutaThread, QStringLiteral("\tничего\n643\tRUB\n"),
     {QStringLiteral("643|RUB")}},
};

INSTANTIATE_TEST_SUITE_P(Lists, IncotermsParser, testing::ValuesIn(kParserCases),
                         [](const testing::TestParamInfo<ParserCase> &info) { return std::string(info.param.name); });

struct FailureCase
{
    const char *name;
    TParse parse;
    QString answer;
};

void PrintTo(const FailureCase &c, std::ostream *os)
{
    *os << c.name;
}

class IncotermsParserFailure : public testing::TestWithParam<FailureCase>
{
};

// Each malformed answer must raise EListFormatError rather than leave a partly filled table
// unchecked.
TEST_P(IncotermsParserFailure, Raises)
{
    const FailureCase &c = GetParam();
    TGetIncotermsDataModuleThread dm;
    EXPECT_THROW((dm.*c.parse)(c.answer), EListFormatError);
}

const FailureCase kFailureCases[] = {
    {"ClientRowWithoutName", &TGetIncotermsDataModuleThread::GetOwnClients, QStringLiteral("190512345\n")},
    {"BranchRowTooShort", &TGetIncotermsDataModuleThread::GetOwnClientBranches, QStringLiteral("190512345\t11\n")},
    {"FundIdNotInteger", &TGetIncotermsDataModuleThread::GetOwnFunds, QStringLiteral("1\tА\nII\tБ\n")},
    {"FundIdEmpty", &TGetIncotermsDataModuleThread::GetOwnFunds, QStringLiteral("\tБ\n")},
    {"VatRowTooShort", &TGetIncotermsDataModuleThread::GetAllAct, QStringLiteral("1\t20\n")},
    {"CurrencyRowWithoutName", &TGetIncotermsDataModuleThread::GetOwnValutaFiltr, QStringLiteral("933\n")},
};

INSTANTIATE_TEST_SUITE_P(Lists, IncotermsParserFailure, testing::ValuesIn(kFailureCases),
                         [](const testing::TestParamInfo<FailureCase> &info) { return std::string(info.param.name); });

// A second parse replaces the rows of the first instead of adding to them.
TEST(IncotermsDataModule, ReparseReplacesRows)
{
    TGetIncotermsDataModuleThread dm;
    dm.GetAllLocation(QStringLiteral("1\tА\n2\tБ\n"));
    dm.GetAllLocation(QStringLiteral("3\tВ\n"));
    EXPECT_EQ(Rows(dm.cdsLocationThread), QStringList{QStringLiteral("3|В")});
}

// All nine tables are open and empty right after construction, including cdsCurrencyThread, which
// no parser case fills, so parsers can append without opening the tables first.
TEST(IncotermsDataModule, TablesDeclaredEmpty)
{
    TGetIncotermsDataModuleThread dm;
    for (const TMemTable *table : {&dm.cdsTraderClientsThread, &dm.cdsClientBranchesThread, &dm.cdsUslPostThread,
                                   &dm.cdsFundsThread, &dm.cdsActThread, &dm.cdsPriceStepThread,
                                   &dm.cdsLocationThread, &dm.cdsValutaThread, &dm.cdsCurrencyThread}) {
        EXPECT_TRUE(table->Active());
        EXPECT_EQ(table->RecordCount(), 0);
    }
    // The field definitions are fixed at construction: BranchName holds up to 500, the first
    // delivery-condition field is IdUslPost, and the VAT Value is a float.
    EXPECT_EQ(dm.cdsClientBranchesThread.FieldByName(QStringLiteral("BranchName")).Size(), 500);
    EXPECT_EQ(dm.cdsUslPostThread.Fields(0).FieldName(), QStringLiteral("IdUslPost"));
    EXPECT_EQ(dm.cdsActThread.FieldByName(QStringLiteral("Value")).DataType(), TFieldType::Float);
}

} // namespace
