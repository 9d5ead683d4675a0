#pragma once

// What the client is in a session: the session's type and the trader's direction. The shell and
// the bids both decide by them (captions, buttons, filters, the deals' columns and the writes).
// The exchange sends and takes them as numbers; those numbers are read into these types and
// written back from them by the functions below, and nowhere else is a number compared.

// The type of a trading session: which bids its lots are.
enum class TSessionType : int
{
    BuyBids = 0,  // a session of buy bids
    SellBids = 7, // a session of sell bids
};

// The direction of a trader or a bid.
enum class TDirection : int
{
    None = 0, // not known yet (before the start-up chain set it)
    Buyer = 1,
    Seller = 2,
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
