# Cross-builds the Windows programs (cmake/windows/CMakeLists.txt) as part of the normal build.
# Provides:
#   deployer_windows          the target that builds them (run on every build; ninja inside does
#                             only what changed)
#   BREVAULT_DEPLOYER_EXE     full path of the built deployer.exe
#   BREVAULT_WINDOWS_BIN_DIR  the folder of every cross-built program (deployer.exe, stand-ins)
# Needs BREVAULT_RECORD_SOURCES (the record readers the engine shares with the core).
include(ExternalProject)

set(BREVAULT_WINDOWS_BUILD_DIR ${CMAKE_BINARY_DIR}/windows)
set(BREVAULT_WINDOWS_BIN_DIR ${BREVAULT_WINDOWS_BUILD_DIR}/bin)
set(BREVAULT_DEPLOYER_EXE ${BREVAULT_WINDOWS_BIN_DIR}/deployer.exe)
get_filename_component(brevault_windows_source_root ${CMAKE_CURRENT_LIST_DIR} DIRECTORY)

ExternalProject_Add(deployer_windows
  SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/windows
  BINARY_DIR ${BREVAULT_WINDOWS_BUILD_DIR}
  CMAKE_GENERATOR Ninja
  CMAKE_ARGS -DCMAKE_TOOLCHAIN_FILE=${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake
  # Cache arguments keep the list of record sources a list.
  CMAKE_CACHE_ARGS
    -DBREVAULT_SOURCE_DIR:PATH=${brevault_windows_source_root}
    -DBREVAULT_VERSION:STRING=${PROJECT_VERSION}
    -DBREVAULT_RECORD_SOURCES:STRING=${BREVAULT_RECORD_SOURCES}
  # One job inside: the outer build gives this step one of its slots, so the cross build runs
  # beside the native one instead of holding it up (only the tool set's embedding waits for it).
  BUILD_COMMAND ${CMAKE_COMMAND} --build ${BREVAULT_WINDOWS_BUILD_DIR} -j 1
  BUILD_ALWAYS TRUE
  INSTALL_COMMAND ""
  BUILD_BYPRODUCTS ${BREVAULT_DEPLOYER_EXE})
