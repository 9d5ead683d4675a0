# The messages view: its rules, its data module and its frame.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MessageLogic.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageLogic.cpp)
