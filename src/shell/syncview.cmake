# The frame base of the views that call the server in the main thread (messages, deposit).
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SyncViewFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/SyncViewFrame.cpp)
