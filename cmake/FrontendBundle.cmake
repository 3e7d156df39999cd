# The front-end bundle served by the UI server: frontend/dist when it was built, else a minimal
# page of our own so the program still starts.
include(${CMAKE_CURRENT_LIST_DIR}/EmbedFiles.cmake)

set(ui_root ${CMAKE_SOURCE_DIR}/frontend/dist)
if(NOT EXISTS ${ui_root}/index.html)
  set(ui_root ${CMAKE_SOURCE_DIR}/src/shell/fallback_ui)
endif()
file(GLOB_RECURSE ui_files CONFIGURE_DEPENDS LIST_DIRECTORIES false ${ui_root}/*)
list(SORT ui_files)
set(ui_names)
foreach(file IN LISTS ui_files)
  file(RELATIVE_PATH name ${ui_root} ${file})
  list(APPEND ui_names ${name})
endforeach()
brevault_embed_files(BREVAULT_UI_BUNDLE_SOURCES FUNCTION EmbeddedUiFiles FILES ${ui_files} NAMES ${ui_names})
