# The top frame (period state, exchange clock, countdown), its period-state poller and the session
# choice.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TopFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GetPeriodStateThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionsForm.cpp)
