// anchors the library while its areas add their own sources
