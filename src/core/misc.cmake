target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ListResponse.cpp
  ${CMAKE_CURRENT_LIST_DIR}/OutcomeUnknown.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvrZTMisc.cpp)
