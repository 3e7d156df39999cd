# Module libraries. Each module gets an include root of its own in the build tree that holds only
# its own folder, so a file sees the headers of its module and of the modules it links, and an
# include against the layer order fails to compile.

set(BREVAULT_INCLUDE_ROOTS ${CMAKE_BINARY_DIR}/include)

# Gives `target` the include root that exposes src/<folder> as "<folder>/...".
function(brevault_expose_folder target folder scope)
  set(root ${BREVAULT_INCLUDE_ROOTS}/${folder})
  file(MAKE_DIRECTORY ${root})
  if(NOT EXISTS ${root}/${folder})
    file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${folder} ${root}/${folder} SYMBOLIC)
  endif()
  target_include_directories(${target} ${scope} ${root})
endfunction()

# brevault_module(<name> [SYSTEM_DIR <dir>] [DEPENDS <modules...>] [SOURCES <files...>]
#                  [EXCLUDE <files below the source root...>])
#   A static library `brevault_<name>` from src/<name>/*.cpp (and src/<name>/<SYSTEM_DIR>/*.cpp,
#   the implementation for this system), without the EXCLUDE files (built by another library).
#   `common` is public (its error and JSON types appear in every header); every other dependency
#   is private.
function(brevault_module name)
  cmake_parse_arguments(ARG "" "SYSTEM_DIR" "DEPENDS;SOURCES;EXCLUDE" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/src/${name}/*.cpp)
  if(ARG_SYSTEM_DIR)
    file(GLOB system_sources CONFIGURE_DEPENDS
         ${CMAKE_SOURCE_DIR}/src/${name}/${ARG_SYSTEM_DIR}/*.cpp)
    list(APPEND sources ${system_sources})
  endif()
  foreach(excluded IN LISTS ARG_EXCLUDE)
    list(REMOVE_ITEM sources ${CMAKE_SOURCE_DIR}/${excluded})
  endforeach()
  add_library(brevault_${name} STATIC ${sources} ${ARG_SOURCES})
  target_precompile_headers(brevault_${name} PRIVATE ${BREVAULT_PRECOMPILED_HEADERS})
  brevault_expose_folder(brevault_${name} ${name} PUBLIC)
  foreach(dependency IN LISTS ARG_DEPENDS)
    if(dependency STREQUAL "common")
      target_link_libraries(brevault_${name} PUBLIC brevault_common)
    else()
      target_link_libraries(brevault_${name} PRIVATE brevault_${dependency})
    endif()
  endforeach()
endfunction()

# brevault_module_state(<header paths below src/...>)
#   The service object aggregates each module's state; these headers (which include only
#   `common/` and the standard library) are the only files of the upper modules that the app
#   layer sees.
function(brevault_module_state)
  set(root ${BREVAULT_INCLUDE_ROOTS}/module_state)
  foreach(header IN LISTS ARGN)
    get_filename_component(folder ${root}/${header} DIRECTORY)
    file(MAKE_DIRECTORY ${folder})
    if(NOT EXISTS ${root}/${header})
      file(CREATE_LINK ${CMAKE_SOURCE_DIR}/src/${header} ${root}/${header} SYMBOLIC)
    endif()
  endforeach()
  add_library(brevault_module_state INTERFACE)
  target_include_directories(brevault_module_state INTERFACE ${root})
  target_link_libraries(brevault_module_state INTERFACE brevault_common)
endfunction()
