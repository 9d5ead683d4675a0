#pragma once

// What the client is in a session: the session's type, the direction the exchange names and the
// side the trader takes. The shell and the bids both decide by them (captions, buttons, filters,
// the deals' columns and the writes). The exchange sends and takes the first two as numbers; those
// numbers are read into these types and written back from them by the functions below, and
// nowhere else is a number compared.

// The type of a trading session: which bids its lots are.
enum class TSessionType : int
{
    BuyBids = 0,  // a session of buy bids
    SellBids = 7, // a session of sell bids
};

// A direction as the exchange names it: the trader's in the header (ID_Naprav), a bid's
// (p_ID_Naprav), a list's (v_Naprav).
enum class TDirection : int
{
    None = 0, // not known yet
    Buyer = 1,
    Seller = 2,
};

// The side the trader takes in the session's bids (TraderDirection): the header's direction in a
// session of buy bids, the other one in a session of sell bids. It is never sent, and it is a type
// of its own so that it cannot be read where the header's direction is meant, or the other way
// round: the two differ only in sessions of sell bids.
enum class TTraderSide : int
{
    None, // not known yet (before the start-up chain set it), or of a direction the rules do not name
    Buyer,
    Seller,
};

// The exchange's numbers. A number the exchange adds later is kept as it came: it then equals
// none of the names, and the rules treat it as they treat any value they do not name.
constexpr TSessionType SessionTypeFromWire(int AValue)
{
    return TSessionType(AValue);
}
constexpr int ToWire(TSessionType AType)
{
    return int(AType);
}
constexpr TDirection DirectionFromWire(int AValue)
{
    return TDirection(AValue);
}
constexpr int ToWire(TDirection ADirection)
{
    return int(ADirection);
}

// The one way from the header's direction to the trader's side: the same in a session of buy
// bids, reversed in a session of sell bids; None for a direction or a session type of no name.
constexpr TTraderSide TraderSideIn(TSessionType ASessionType, TDirection AHeaderDirection)
{
    const bool buyer = AHeaderDirection == TDirection::Buyer;
    if (!buyer && AHeaderDirection != TDirection::Seller)
        return TTraderSide::None;
    if (ASessionType == TSessionType::BuyBids)
        return buyer ? TTraderSide::Buyer : TTraderSide::Seller;
    if (ASessionType == TSessionType::SellBids)
        return buyer ? TTraderSide::Seller : TTraderSide::Buyer;
    return TTraderSide::None;
}
