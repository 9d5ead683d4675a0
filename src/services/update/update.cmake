target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/UpdateSrvIntf.h
  ${CMAKE_CURRENT_LIST_DIR}/UpdateSrvIntf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdateThread.h
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdateThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdateSplashForm.h
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdateSplashForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdateCheckVers.h
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdateCheckVers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdate.h
  ${CMAKE_CURRENT_LIST_DIR}/NfUpdate.cpp
  ${CMAKE_CURRENT_LIST_DIR}/UpdaterArguments.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FileVersion.h
  ${CMAKE_CURRENT_LIST_DIR}/FileVersion.cpp)
