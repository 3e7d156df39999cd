# Stand-ins of the WinPE tools and of installers of each kind, for the tests that run the
# deployment engine under Wine (tests/wine/winpe_chain.sh). cmake/windows/CMakeLists.txt includes
# this file; every program lands in its bin folder (BREVAULT_WINDOWS_BIN_DIR outside) beside
# deployer.exe. They need nothing of ours but their own sources.
set(standin_source ${CMAKE_CURRENT_LIST_DIR})

add_library(winpe_standin STATIC ${standin_source}/standin.cpp)
target_link_libraries(winpe_standin PUBLIC shell32)

function(brevault_standin name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEFINITIONS" ${ARGN})
  add_executable(standin_${name} ${ARG_SOURCES})
  set_target_properties(standin_${name} PROPERTIES OUTPUT_NAME ${name})
  target_compile_definitions(standin_${name} PRIVATE ${ARG_DEFINITIONS})
  target_link_libraries(standin_${name} PRIVATE winpe_standin)
endfunction()

foreach(tool wpeinit drvload bcdboot wpeutil)
  brevault_standin(${tool} SOURCES ${standin_source}/wpe_tool.cpp)
endforeach()
brevault_standin(diskpart SOURCES ${standin_source}/diskpart.cpp ${standin_source}/diskpart_disks.cpp)
brevault_standin(dism SOURCES ${standin_source}/dism.cpp)
brevault_standin(powershell SOURCES ${standin_source}/powershell.cpp)
brevault_standin(msiexec SOURCES ${standin_source}/msiexec.cpp)
# One installer per kind the engine recognises, and one it must not run.
brevault_standin(setup-inno SOURCES ${standin_source}/installer.cpp DEFINITIONS STANDIN_INNO)
brevault_standin(setup-nsis SOURCES ${standin_source}/installer.cpp DEFINITIONS STANDIN_NSIS)
brevault_standin(setup-burn SOURCES ${standin_source}/installer.cpp DEFINITIONS STANDIN_BURN)
brevault_standin(setup-plain SOURCES ${standin_source}/installer.cpp)
