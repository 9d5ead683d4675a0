# The messages view: its rules, its data module and its frame.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/MessageLogic.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageDataModule.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageDataModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/MessageFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/MessageFrame.cpp)
