# What the views share: the interface the main form sees them by, the look of their buttons and
# grids, and the data module base of the views that call the server in the main thread.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/FrameInterface.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewStyle.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewStyle.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ViewDataModule.h
  ${CMAKE_CURRENT_LIST_DIR}/ViewDataModule.cpp)
