# The main window (with the interface of its page views).
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FrameInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/MainForm.h
  ${CMAKE_CURRENT_LIST_DIR}/MainForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormViews.cpp)
