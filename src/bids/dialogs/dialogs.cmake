# The bid terms dialogs (payment condition, delivery period) with their data modules and editors,
# and the numbers typed into them and into the bids views.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/TermsDataModules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TermsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DeliveryPeriodDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/PaymentConditionsDialog.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TermsEditors.cpp
  ${CMAKE_CURRENT_LIST_DIR}/GoodsAnalogForm.cpp
  ${CMAKE_CURRENT_LIST_DIR}/TypedNumber.h
  ${CMAKE_CURRENT_LIST_DIR}/TypedNumber.cpp)
