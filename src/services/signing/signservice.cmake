target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CryptoClassesKVRE.h
  ${CMAKE_CURRENT_LIST_DIR}/CryptoClassesKVRE.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TimeManager.h
  ${CMAKE_CURRENT_LIST_DIR}/TimeManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Base64Converter.h
  ${CMAKE_CURRENT_LIST_DIR}/Base64Converter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/RequestsCreatorForCS.h
  ${CMAKE_CURRENT_LIST_DIR}/RequestsCreatorForCS.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ResponseManager.h
  ${CMAKE_CURRENT_LIST_DIR}/ResponseManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/WinsockNetworkManager.h
  ${CMAKE_CURRENT_LIST_DIR}/WinsockNetworkManager.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CryptoOperation.h
  ${CMAKE_CURRENT_LIST_DIR}/CryptoOperation.cpp)
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SigningSettings.h
  ${CMAKE_CURRENT_LIST_DIR}/SigningSettings.cpp)
