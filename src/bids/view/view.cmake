# The current-period bids view: its rules and its frame.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandsViewRules.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsViewRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsFrame.cpp)
