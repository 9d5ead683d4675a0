target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/KVRAInfoIntf.h
  ${CMAKE_CURRENT_LIST_DIR}/KVRAInfoIntf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoardThread.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoardThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoardForm.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoardForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundForm.h
  ${CMAKE_CURRENT_LIST_DIR}/BackgroundForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoard.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageBoard.cpp)
