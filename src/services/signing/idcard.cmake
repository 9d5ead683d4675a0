target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/IdCardPostRequestManager.h
  ${CMAKE_CURRENT_LIST_DIR}/IdCardPostRequestManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/IdCardOperation.h
  ${CMAKE_CURRENT_LIST_DIR}/IdCardOperation.cpp)
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/IdCardReply.cpp)
