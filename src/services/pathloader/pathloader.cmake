# The connection-path loader. Its service addresses and the support mail are installation values,
# set when the client is built (README, "Build settings").
set(ZT_PATHLOADER_URLS
  "https://paths.kvra.example/scripts/PathLoaderSrv.dll;https://192.0.2.10/scripts/PathLoaderSrv.dll"
  CACHE STRING "Built-in addresses of the connection-path service, ';'-separated, tried in order")
set(ZT_PATHLOADER_LOCAL_URLS "http://paths.test.kvra.example/scripts/PathLoaderSrv.dll"
  CACHE STRING "Addresses of the test installation's connection-path service, ';'-separated")
set(ZT_PATHLOADER_SUPPORT_MAIL "support@kvra.example"
  CACHE STRING "Support service's e-mail address offered in the connection dialog's tips")

foreach(setting ZT_PATHLOADER_URLS ZT_PATHLOADER_LOCAL_URLS ZT_PATHLOADER_SUPPORT_MAIL)
  if("${${setting}}" MATCHES "[ \t\"\\\\]")
    message(FATAL_ERROR "${setting} must not contain blanks, quotes or backslashes: ${${setting}}")
  endif()
endforeach()
# Passed blank-separated: a ';' would split the compile definition.
list(JOIN ZT_PATHLOADER_URLS " " zt_pathloader_urls)
list(JOIN ZT_PATHLOADER_LOCAL_URLS " " zt_pathloader_local_urls)
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/PathLoader.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZT_PATHLOADER_URLS=\"${zt_pathloader_urls}\"" "ZT_PATHLOADER_LOCAL_URLS=\"${zt_pathloader_local_urls}\"")
set_property(SOURCE ${CMAKE_CURRENT_LIST_DIR}/PathLoaderForm.cpp APPEND PROPERTY COMPILE_DEFINITIONS
  "ZT_PATHLOADER_SUPPORT_MAIL=\"${ZT_PATHLOADER_SUPPORT_MAIL}\"")

target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TransportErrorText.h
  ${CMAKE_CURRENT_LIST_DIR}/TransportErrorText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderText.h
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderSrvIntf.h
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderSrvIntf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderThread.h
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderForm.h
  ${CMAKE_CURRENT_LIST_DIR}/PathLoaderForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MenuForm.h
  ${CMAKE_CURRENT_LIST_DIR}/MenuForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PathLoader.h
  ${CMAKE_CURRENT_LIST_DIR}/PathLoader.cpp)

# The dialog's animated "connecting" picture (32 x 32, 8 frames).
qt_add_resources(client pathloader_pictures
  PREFIX /pathloader
  BASE ${CMAKE_CURRENT_LIST_DIR}/pictures
  FILES ${CMAKE_CURRENT_LIST_DIR}/pictures/connecting.gif)
