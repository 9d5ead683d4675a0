target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/AvCryptMailApi.h
  ${CMAKE_CURRENT_LIST_DIR}/AvestLibrary.h
  ${CMAKE_CURRENT_LIST_DIR}/AvestLibrary.cpp)
target_link_libraries(client PUBLIC ${CMAKE_DL_LIBS})
