# The third-period bids data module.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodDataModule.cpp ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdWrites.cpp)
