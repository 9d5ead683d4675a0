#pragma once

// The numbered choices of the bids subsystem, by name. Each keeps the number the exchange takes
// and the client's state holds, so that a value cast from the wire (or from a client-wide
// variable) keeps its meaning and a name cast back gives the same number.

// The mode of a bids view's information panel, and the mode the details are asked for.
enum class TInfoPanelMode : int
{
    None = 0,     // the third period's before its view chose one
    Correct = 1,  // correct the own bid
    BidOnLot = 2, // a bid on another trader's lot
    Counter = 3,  // a counter-bid
    Info = 4,     // information on the bid
    Queue = 5,    // the counter-bid queue of the lot
};

// The type of a trading session: which bids its lots are.
enum class TSessionType : int
{
    BuyBids = 0,  // a session of buy bids
    SellBids = 7, // a session of sell bids
};

// The direction of a trader or a bid.
enum class TDirection : int
{
    Buyer = 1,
    Seller = 2,
};
