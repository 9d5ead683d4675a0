/*
 * Supplies the values that the hand-written request fixtures were built from, plus a reader for
 * those fixture files. A test fills fresh records with one of the fill functions, sends them
 * through the client and compares the written request with the fixture named in the comment above
 * the function. Every value here must stay in step with its .xml file, because the comparison is
 * exact after canonicalisation. Fields a fill function does not set keep whatever the record held
 * before the call.
 */
#pragma once

// The values behind the hand-written request envelopes in tests/fixtures/contract.

#include "core/ZemoServerIntf.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <gtest/gtest.h>

inline QByteArray contractFixture(const char *name)
{
    // CONTRACT_FIXTURES_DIR must expand to a string literal, because it is pasted next to "/" at
    // compile time; the file name is read as Latin-1.
    QFile f(QStringLiteral(CONTRACT_FIXTURES_DIR "/") + QString::fromLatin1(name));
    // A missing or unreadable file records a non-fatal failure and returns an empty array, so the
    // test goes on and its comparison against the empty text fails as well.
    if (!f.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "missing fixture " << name;
        return {};
    }
    return f.readAll();
}

// GetPeriodState.request.xml
inline void fillPeriodStateSample(TTraderHeader &header, TPeriodData &period)
{
    header.ID_Trader = 17;
    header.ID_Firm = 4;
    header.ID_Naprav = 0;
    header.Session_ID = 1203;
    header.Section_ID = 2;
    header.Role = 3;
    // The key holds <, > and &, so the written request must escape them for the text to match the
    // fixture.
    header.SessionKey = QStringLiteral("9F2C<77>&01");

    period.per_ID_Period = 311;
    period.per_ID_Type_Period = 2;
    period.per_ID_State = 3;
    period.per_Time_Begin = 46000.375;
    // Fractions such as 1.0 / 24 and 5.0 / 1440 have no exact binary form, so the fixture has to
    // carry the digits the writer prints for these doubles.
    period.per_Time_Length = 1.0 / 24;
    period.per_Time_Remaind = 0.5;
    period.per_Time_Pause = 0.0;
    // Zero and a negative double sit next to positive ones, so both the sign and a bare zero are
    // printed and compared.
    period.per_Time_Period = -1.0;
    period.per_Cur_Time = 46000.25;
    period.per_Trade_Time = 0.125;
    period.per_Sound_Time_Begin = 5.0 / 1440;
    // Cyrillic text checks that strings go out as UTF-8 rather than as Latin-1 or escaped bytes.
    period.per_Name_Type_Period = QStringLiteral("Основной период");
    period.per_NCD_Sign = 1;
    period.per_Price_Step = 2.5;
    period.per_Number_Trading_Period = -7;
}

// EditEngDemand.request.xml: a combined lot of two goods.
inline void fillEditEngDemandSample(TTraderHeader &header, TDemandInfo &demand, TPaymentCondition &payment,
                                    TDeliveryPeriod &delivery)
{
    header.ID_Trader = 17;
    header.ID_Firm = 4;
    header.ID_Naprav = 2;
    header.Session_ID = 1203;
    header.Section_ID = 2;
    header.Role = 1;
    header.SessionKey = QStringLiteral("K-1");

    demand.p_ID_Demand = 5001;
    demand.p_ID_GOOD = 812;
    demand.p_ID_Naprav = 2;
    demand.p_BASE_GOOD = 1;
    demand.p_NUM_LOT = 14;
    demand.p_START_PRICE = 120.5;
    demand.p_PRICE = 118.25;
    demand.p_LOT_VALUE = 40;
    demand.p_NAME_GOOD = QStringLiteral("Пиломатериалы обрезные");
    demand.p_Location = QStringLiteral("г. Минск");
    demand.p_DELIVERY_CONDITION = QStringLiteral("FCA");
    demand.p_CUR_INCOTERM_DELIVERY = QStringLiteral("3");
    demand.p_CODE_VAL = QStringLiteral("933");
    demand.p_ID_Fund = 1;
    demand.p_ACT = 2;
    demand.p_Leading = 1;
    demand.p_ACT_Value = QStringLiteral("20%");
    // Non-ASCII text mixed with &, < and > checks escaping and encoding in one value.
    demand.p_ADD_INFORMATION = QStringLiteral("Сорт 1 & 2 <смешанный>");
    demand.p_CUR_RATE_BONUS_DISCOUNT = -0.5;
    demand.p_Is_Original = 1;
    demand.p_NAME_GOOD_LEADER = QStringLiteral("Доска");

    // Two array items make this a combined lot. Only the second item sets p_PACKET, so the two
    // TGoodInfo elements differ in which of their strings are empty.
    demand.p_Arr_TGoodInfo.resize(2);
    TGoodInfo &g1 = demand.p_Arr_TGoodInfo[0];
    g1.p_ID_GOOD = 813;
    g1.p_PRICE = 60.1;
    g1.p_LOT_VALUE = 25;
    g1.p_NAME_GOOD = QStringLiteral("Доска сосновая");
    g1.p_SIZE_GOOD = QStringLiteral("25x100x6000");
    g1.p_WOOD = QStringLiteral("сосна");
    g1.p_SORT = QStringLiteral("1");
    g1.p_ED_IZM = QStringLiteral("113");
    TGoodInfo &g2 = demand.p_Arr_TGoodInfo[1];
    g2.p_ID_GOOD = 814;
    g2.p_PRICE = 58;
    g2.p_LOT_VALUE = 15;
    g2.p_NAME_GOOD = QStringLiteral("Брус еловый");
    g2.p_SIZE_GOOD = QStringLiteral("100x100x6000");
    g2.p_WOOD = QStringLiteral("ель");
    g2.p_SORT = QStringLiteral("2-3");
    g2.p_ED_IZM = QStringLiteral("113");
    g2.p_PACKET = QStringLiteral("пакет");

    payment.p_ID_GOOD = 812;
    payment.p_DELIVERIES = 1;
    payment.p_PREPAYMENT = 30;
    payment.p_PREPAYMENT_TERM = 5;
    payment.p_PREPAYMENT_MOMENT = 2;
    payment.p_PREPAYMENT_DAY = 1;
    // Several integer fields are -1 and p_DELIVERY_DATE_END below is too, so negative numbers must
    // be written with their sign in both integer and double form.
    payment.p_DEFERRED_1 = -1;
    payment.p_DEFERRED_TERM_1 = -1;
    payment.p_DEFERRED_2 = -1;
    payment.p_DEFERRED_TERM_2 = -1;
    payment.p_DEFERRED_MOMENT = -1;
    payment.p_DEFERRED_DAY = -1;
    payment.p_PREPAYMENT_DATE = 46010;
    payment.p_DEFERRED_DATE = 0;
    payment.p_ID_APPLICATION = 6;
    payment.p_P_C_TEXT = QStringLiteral("Предоплата 30% в течение 5 банковских дней");

    delivery.p_STAT_TERM = 4;
    delivery.p_DELIVERY_METHOD = 1;
    delivery.p_DELIVERY_DATE_BEGIN = 46020;
    delivery.p_DELIVERY_DATE_END = -1;
}
