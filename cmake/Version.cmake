# The release version, set once by project(VERSION) in the top CMakeLists.txt.
#
#   orvelta_version  header-only library with Version.h: the version text and
#                    the --version answer every program and tool gives
#
# The header is generated into the build tree, so a new version rebuilds only
# the files that include it.
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in ${PROJECT_BINARY_DIR}/generated/Version.h @ONLY)
add_library(orvelta_version INTERFACE)
target_include_directories(orvelta_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
