target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/ZemoServerClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ZemoServerIntf.cpp)
