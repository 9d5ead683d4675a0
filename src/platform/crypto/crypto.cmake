pkg_check_modules(P11 REQUIRED IMPORTED_TARGET libp11 p11-kit-1)
target_link_libraries(platform PUBLIC PkgConfig::P11)
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CryptoApi.h
  ${CMAKE_CURRENT_LIST_DIR}/P11.h
  ${CMAKE_CURRENT_LIST_DIR}/Secrets.h
  ${CMAKE_CURRENT_LIST_DIR}/Secrets.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Providers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Certificates.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Store.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Messages.cpp)
