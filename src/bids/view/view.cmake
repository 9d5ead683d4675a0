# What both bids views do alike: the top bar, paging, the panel's share, errors and unlocking.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandsViewBase.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsViewBase.cpp)
# The current-period bids view: its rules and its frame.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandsViewRules.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsViewRules.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsGrid.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsGrid.cpp
  ${CMAKE_CURRENT_LIST_DIR}/ButtonColumn.h
  ${CMAKE_CURRENT_LIST_DIR}/ButtonColumn.cpp
  ${CMAKE_CURRENT_LIST_DIR}/CurrencyChoices.h
  ${CMAKE_CURRENT_LIST_DIR}/CurrencyChoices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/FittingGrid.h
  ${CMAKE_CURRENT_LIST_DIR}/ValueWidths.h
  ${CMAKE_CURRENT_LIST_DIR}/ValueWidths.cpp
  ${CMAKE_CURRENT_LIST_DIR}/EditedOnce.h)
# The information panel of the bids views and the current view's modes.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandInfoPanel.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandInfoPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandInfoPanelRows.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandInfoPanelGoods.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsFramePanel.cpp)
# The third-period bids view: its rules.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdViewRules.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdViewRules.cpp)
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/CounterBidActionDelegate.h
  ${CMAKE_CURRENT_LIST_DIR}/CounterBidActionDelegate.cpp)
# The third-period bids view: its frame, its information panel and the panel's actions, its grids
# and delegates.
target_sources(client PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodFrame.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodFrame.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodInfoPanel.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodPanelActions.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodParts.h
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodGrids.cpp
  ${CMAKE_CURRENT_LIST_DIR}/DemandsThirdPeriodDelegates.cpp)
