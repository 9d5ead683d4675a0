target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/LoginClasses.h
  ${CMAKE_CURRENT_LIST_DIR}/LoginClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CryptoClasses.h
  ${CMAKE_CURRENT_LIST_DIR}/CryptoClasses.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LoginIntf.h
  ${CMAKE_CURRENT_LIST_DIR}/LoginIntf.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDigest.h
  ${CMAKE_CURRENT_LIST_DIR}/PasswordDigest.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientLoginThread.h
  ${CMAKE_CURRENT_LIST_DIR}/ClientLoginThread.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientLoginThreadDS.h
  ${CMAKE_CURRENT_LIST_DIR}/ClientLoginThreadDS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientLoginForm.h
  ${CMAKE_CURRENT_LIST_DIR}/ClientLoginForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ClientLogin.h
  ${CMAKE_CURRENT_LIST_DIR}/ClientLogin.cpp)
