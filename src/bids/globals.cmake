# The bids subsystem's client-wide variables.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BidGlobals.cpp)
