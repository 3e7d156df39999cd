# The six carried tools: 7-Zip and wimlib from this machine's packages, made to run from their
# own folder, plus our deployment engine and assistant worker.
include(${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake)

find_program(SEVENZIP_PROGRAM 7zz REQUIRED)
find_program(WIMLIB_PROGRAM wimlib-imagex REQUIRED)
find_program(PATCHELF_PROGRAM patchelf REQUIRED)
find_library(WIMLIB_LIBRARY NAMES libwim.so.15 REQUIRED)
get_filename_component(WIMLIB_LIBRARY_REAL "${WIMLIB_LIBRARY}" REALPATH)
# The standalone 7-Zip program needs no codec library; its licence notice travels in its place.
set(SEVENZIP_NOTICE /usr/share/doc/7zip/copyright)

file(GLOB deployer_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/deployer/*.cpp)
list(REMOVE_ITEM deployer_sources ${CMAKE_SOURCE_DIR}/tools/deployer/main.cpp)
file(GLOB worker_sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/tools/worker/*.cpp)
list(REMOVE_ITEM worker_sources ${CMAKE_SOURCE_DIR}/tools/worker/main.cpp)
# The engine's portable parts, so the unit tests reach them natively as "deployer/..."; it reads
# the media with the core's own record readers and checks.
add_library(deployer_parts STATIC ${deployer_sources})
target_include_directories(deployer_parts INTERFACE ${CMAKE_SOURCE_DIR}/tools)
brevault_expose_folder(deployer_parts library PUBLIC)
brevault_expose_folder(deployer_parts software PUBLIC)
target_link_libraries(deployer_parts PUBLIC brevault_records brevault_platform)
target_compile_definitions(deployer_parts PRIVATE BREVAULT_VERSION="${PROJECT_VERSION}")
# The worker's parts apart from its entry point, so the unit tests reach them as "worker/...".
add_library(olvi_worker_parts STATIC ${worker_sources})
target_include_directories(olvi_worker_parts INTERFACE ${CMAKE_SOURCE_DIR}/tools)
target_link_libraries(olvi_worker_parts PUBLIC brevault_platform)
add_executable(olvi_worker ${CMAKE_SOURCE_DIR}/tools/worker/main.cpp)
target_link_libraries(olvi_worker PRIVATE olvi_worker_parts)
target_compile_definitions(olvi_worker PRIVATE BREVAULT_VERSION="${PROJECT_VERSION}")

# The deployment engine runs in WinPE on the target PC: a Windows program whatever the host,
# cross-built with MinGW-w64. A build that only runs unit tests (the sanitizer build) may take the
# programs another build of this tree made instead of cross-building them again.
set(BREVAULT_PREBUILT_WINDOWS_BIN_DIR "" CACHE PATH
    "Folder of cross-built Windows programs to use instead of building them")
if(BREVAULT_PREBUILT_WINDOWS_BIN_DIR)
  set(BREVAULT_WINDOWS_BIN_DIR ${BREVAULT_PREBUILT_WINDOWS_BIN_DIR})
  set(BREVAULT_DEPLOYER_EXE ${BREVAULT_WINDOWS_BIN_DIR}/deployer.exe)
  add_custom_target(deployer_windows)
else()
  include(${CMAKE_CURRENT_LIST_DIR}/WindowsEngine.cmake)
endif()

set(TOOLSET_DIR ${CMAKE_BINARY_DIR}/toolset)
set(TOOLSET_NAMES 7z.exe 7z.dll wimlib-imagex.exe libwim-15.dll deployer.exe olvi-worker.exe)
set(TOOLSET_FILES)
foreach(name IN LISTS TOOLSET_NAMES)
  list(APPEND TOOLSET_FILES ${TOOLSET_DIR}/${name})
endforeach()

add_custom_command(
  OUTPUT ${TOOLSET_DIR}/7z.exe ${TOOLSET_DIR}/7z.dll ${TOOLSET_DIR}/wimlib-imagex.exe ${TOOLSET_DIR}/libwim-15.dll
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOOLSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${SEVENZIP_PROGRAM} ${TOOLSET_DIR}/7z.exe
  COMMAND ${CMAKE_COMMAND} -E copy ${SEVENZIP_NOTICE} ${TOOLSET_DIR}/7z.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${WIMLIB_LIBRARY_REAL} ${TOOLSET_DIR}/libwim-15.dll
  COMMAND ${CMAKE_COMMAND} -E copy ${WIMLIB_PROGRAM} ${TOOLSET_DIR}/wimlib-imagex.exe
  COMMAND ${PATCHELF_PROGRAM} --set-rpath "\$ORIGIN" --replace-needed libwim.so.15 libwim-15.dll
          ${TOOLSET_DIR}/wimlib-imagex.exe
  DEPENDS ${SEVENZIP_PROGRAM} ${WIMLIB_PROGRAM} ${WIMLIB_LIBRARY_REAL}
  VERBATIM)
add_custom_command(
  OUTPUT ${TOOLSET_DIR}/deployer.exe ${TOOLSET_DIR}/olvi-worker.exe
  COMMAND ${CMAKE_COMMAND} -E make_directory ${TOOLSET_DIR}
  COMMAND ${CMAKE_COMMAND} -E copy ${BREVAULT_DEPLOYER_EXE} ${TOOLSET_DIR}/deployer.exe
  COMMAND ${CMAKE_COMMAND} -E copy $<TARGET_FILE:olvi_worker> ${TOOLSET_DIR}/olvi-worker.exe
  DEPENDS olvi_worker deployer_windows ${BREVAULT_DEPLOYER_EXE}
  VERBATIM)
add_custom_target(toolset_files DEPENDS ${TOOLSET_FILES})

brevault_embed_files(BREVAULT_TOOLSET_SOURCES FUNCTION EmbeddedToolFiles
  FILES ${TOOLSET_FILES} NAMES ${TOOLSET_NAMES})
