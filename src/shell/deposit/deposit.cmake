# The deposit view: its rules, its data module and its frame.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DepositLogic.h
  ${CMAKE_CURRENT_LIST_DIR}/DepositLogic.cpp)
