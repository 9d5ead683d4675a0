# Saving files whole or not at all (the deal reports, the INI files).
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/SaveBatch.h
  ${CMAKE_CURRENT_LIST_DIR}/SaveBatch.cpp)
