target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TransportErrorText.h
  ${CMAKE_CURRENT_LIST_DIR}/TransportErrorText.cpp)
