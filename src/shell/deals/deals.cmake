# The deals view: its workers, data module, frame and the deal report.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DealReport.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DealsDataModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DealsFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DealsThreadData.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DealsThreads.cpp)
