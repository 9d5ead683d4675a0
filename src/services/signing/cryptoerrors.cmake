target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Wcrypt2Errors.h
  ${CMAKE_CURRENT_LIST_DIR}/Wcrypt2Errors.cpp)
