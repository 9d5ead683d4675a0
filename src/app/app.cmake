# The program put together: the global data module with the start-up chain, and the main window
# with its page views (the views themselves are the shell's and the bids').
set(ZT_SOFTWARE_ID "{5B0E3C71-9D24-4F6A-8E13-C2A7F4D90B58}"
  CACHE STRING "The product's identifier sent to the connection-path, update, sign-in and message-board services")
if(NOT ZT_SOFTWARE_ID MATCHES "^{[0-9A-Fa-f-]+}$")
  message(FATAL_ERROR "ZT_SOFTWARE_ID must be a GUID in braces: ${ZT_SOFTWARE_ID}")
endif()
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/GlobalDataModule.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZT_SOFTWARE_ID=\"${ZT_SOFTWARE_ID}\"")

target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MainForm.h
  ${CMAKE_CURRENT_LIST_DIR}/MainForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MainFormViews.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GlobalDataModule.h
  ${CMAKE_CURRENT_LIST_DIR}/GlobalDataModule.cpp)
