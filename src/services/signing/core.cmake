target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CertRecords.h
  ${CMAKE_CURRENT_LIST_DIR}/CertRecords.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CertFill.h
  ${CMAKE_CURRENT_LIST_DIR}/CertFill.cpp
  ${CMAKE_CURRENT_LIST_DIR}/kvrSSVCore.h
  ${CMAKE_CURRENT_LIST_DIR}/kvrSSVCore.cpp)
