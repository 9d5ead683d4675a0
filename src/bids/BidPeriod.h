#pragma once

// The two trading periods that have bid views of their own. A bid worker, data module or view
// that exists for both takes the period as a parameter and is written once; what differs between
// the two (operations, table names, filters) is chosen from it in one place of that class.
enum class TBidPeriod
{
    Current, // the current trading period
    Third,   // the third period, served beside the current one
};
