# The deposit view: its rules, its data module and its frame.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DepositLogic.h
  ${CMAKE_CURRENT_LIST_DIR}/DepositLogic.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DepositDataModule.h
  ${CMAKE_CURRENT_LIST_DIR}/DepositDataModule.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DepositFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/DepositFrame.cpp)
