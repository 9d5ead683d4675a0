# The reference data the bids and the deals choose from: the loader and the rows of its tables.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/GetIncotermsThread.cpp ${CMAKE_CURRENT_LIST_DIR}/ReferenceRows.cpp)
