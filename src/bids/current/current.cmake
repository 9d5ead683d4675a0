# The current-period bids data module.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DemandsDataModule.cpp ${CMAKE_CURRENT_LIST_DIR}/DemandsPrices.cpp ${CMAKE_CURRENT_LIST_DIR}/DemandsWrites.cpp ${CMAKE_CURRENT_LIST_DIR}/DemandsLookups.cpp)
