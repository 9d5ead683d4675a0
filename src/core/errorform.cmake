# The connection-error dialog.
target_sources(client PRIVATE ${CMAKE_CURRENT_LIST_DIR}/ErrorForm.cpp)
