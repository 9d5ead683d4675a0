target_sources(platform PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MemTable.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemField.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemTableBulk.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemTableCopy.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemTableMerge.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MemTableModel.cpp)
