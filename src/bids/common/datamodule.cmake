# What the bids data modules of both periods share: the workers' cycle and the write path.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/BidsDataModule.cpp ${CMAKE_CURRENT_LIST_DIR}/BidsDataWrites.cpp)
