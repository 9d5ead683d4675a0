# What the bids data modules of both periods do alike on their tables.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BidDataOps.cpp)
