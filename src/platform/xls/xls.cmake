# The Excel 97-2003 workbook writer (BIFF8 records in libgsf's OLE2 container).
target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/BiffStream.cpp
  ${CMAKE_CURRENT_LIST_DIR}/XlsWorkbook.cpp)
