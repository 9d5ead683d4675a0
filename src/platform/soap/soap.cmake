target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Remotable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoapWriter.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoapReader.cpp
  ${CMAKE_CURRENT_LIST_DIR}/LongText.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Utf8Text.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ReplyBody.cpp
  ${CMAKE_CURRENT_LIST_DIR}/SoapErrors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/Transport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/HTTPRIO.cpp)
