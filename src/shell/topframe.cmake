# The top frame (period state, exchange clock, countdown) and the session choice.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TopFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SessionsForm.cpp)
