#pragma once

// A bid's values as the bid view showed them before editing; the bid data modules compare the
// edited values against it. Client-side only, never sent.

#include <QString>

struct TDemandInfoClass
{
    double LotValue = 0.0;
    QString IdClient;
    double PriceOffer = 0.0;
    QString IdUslPost;
    QString DeliveryCondition;
    QString UslOpl;
    QString DeliveryPeriod;
    double Price = 0.0;
    double Cost = 0.0;
    int FundID = 0;
    int Act = 0;
    QString Valuta;
    double PriceStep = 0.0;
    QString Location;
    QString NameGood;
    QString Sort;
    QString Standart;
    QString Packet;
    QString CodeTNVED;
    int p_Is_First_Rate = 0;
    QString p_NAME_GOOD_LEADER;
};
