# The worker-thread pattern, the period-state poller and the client-wide variables.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClientGlobals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetPeriodStateThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerThread.cpp)
