# The bid workers of both periods: list, details, counter-bid list and counter-bid details.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BidRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BidTables.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetDemandsThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetDemandInfoThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetAlterDemandsThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetAlterDemandInfoThread.cpp)
