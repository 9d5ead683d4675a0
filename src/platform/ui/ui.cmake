target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Dialogs.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ElidedLabel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FlowLayout.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainThreadSteps.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SlotGuard.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TerminationSignals.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WheelRule.cpp)
