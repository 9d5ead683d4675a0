# The worker-thread pattern and the client-wide variables.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ClientGlobals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WorkerThread.cpp)
