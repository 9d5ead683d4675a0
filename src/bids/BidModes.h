#pragma once

// The modes of the bids views' information panel, by name. The session's type and the trader's
// direction are the client's, not the bids' (core/ClientTypes.h).

// The mode of a bids view's information panel, and the mode the details are asked for.
enum class TInfoPanelMode : int
{
    None = 0,     // before the view chose one
    Correct = 1,  // correct the own bid
    BidOnLot = 2, // a bid on another trader's lot
    Counter = 3,  // a counter-bid
    Info = 4,     // information on the bid
    Queue = 5,    // the counter-bid queue of the lot
};
