target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BrowserProxy.h
  ${CMAKE_CURRENT_LIST_DIR}/BrowserProxy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RichEditURL.h
  ${CMAKE_CURRENT_LIST_DIR}/RichEditURL.cpp)
