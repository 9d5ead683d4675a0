#pragma once

// The bid lists' paging as the trader pages them: how many pages a number of bids makes, and
// whether the next-page step leads anywhere. The view's paging button and its click go by the
// same rule, so a button shown enabled always leads to a page, and a click never asks for a page
// past the last (which the list would only ask again as the last one).

// Pages for ATotal bids in pages of ARowsPerPage rows: 0 for none; a page holds one row at least.
constexpr int PageCount(int ATotal, int ARowsPerPage)
{
    if (ATotal <= 0)
        return 0;
    const int rows = ARowsPerPage > 0 ? ARowsPerPage : 1;
    return (ATotal + rows - 1) / rows;
}

// A page follows page APage: APage is one of the pages (page 0: none shown yet) and not the last.
constexpr bool NextPageExists(int ATotal, int APage, int ARowsPerPage)
{
    return APage >= 1 && APage < PageCount(ATotal, ARowsPerPage);
}
