# Text in the Windows code page the exchange's services expect.
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/Windows1251.h
  ${CMAKE_CURRENT_LIST_DIR}/Windows1251.cpp)
