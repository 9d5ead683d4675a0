target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ServiceThread.h
  ${CMAKE_CURRENT_LIST_DIR}/ServiceThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WaitingForm.h
  ${CMAKE_CURRENT_LIST_DIR}/WaitingForm.cpp)
