# The reference-data loader.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/GetIncotermsThread.cpp)
