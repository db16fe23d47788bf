# find_package(tavo): the host library and its interface headers, for externals.
#   target_link_libraries(my.external PRIVATE tavo::tavo)
include("${CMAKE_CURRENT_LIST_DIR}/tavo-targets.cmake")
