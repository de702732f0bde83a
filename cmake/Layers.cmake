# The layers, written once. Each entry is "FOLDER:LAYERS IT MAY INCLUDE"; the first folder of
# every source path is its layer, and the layer's target is hallway_FOLDER. CMake links each
# target to the targets it may use, and gives it an include root that holds its own folder
# only, so an include of a layer above fails to compile; scripts/check-includes reads this
# same table to say so without building. docs/architecture.md describes the layers.
set(HALLWAY_LAYERS
    "engine:"
    "kit:engine"
    "delivery:engine"
    "game:kit,delivery,engine"
    "platform:engine"
    "examples:kit,engine"
    "app:game,examples,platform,kit,delivery,engine"
    "tests:app,game,examples,platform,kit,delivery,engine")
# folders that belong to a layer of another name
set(HALLWAY_LAYER_FOLDERS "bench:tests" "fuzz:tests")

# the layers FOLDER may use, as a list
function(hallway_layer_uses folder out)
  foreach(entry ${HALLWAY_LAYERS})
    string(REPLACE ":" ";" parts "${entry}")
    list(GET parts 0 name)
    if(name STREQUAL folder)
      string(FIND "${entry}" ":" colon)
      math(EXPR colon "${colon} + 1")
      string(SUBSTRING "${entry}" ${colon} -1 uses)
      string(REPLACE "," ";" uses "${uses}")
      set(${out} ${uses} PARENT_SCOPE)
      return()
    endif()
  endforeach()
  message(FATAL_ERROR "no layer '${folder}' in cmake/Layers.cmake")
endfunction()

# The include root of TARGET: a folder of links, in the build folder, to the source folders
# given (relative to the source root). Installed headers keep the same paths under
# include/hallway.
function(hallway_include_root target)
  set(root ${PROJECT_BINARY_DIR}/include/${target})
  foreach(folder ${ARGN})
    get_filename_component(parent ${root}/${folder} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${root}/${folder})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${folder} ${root}/${folder} SYMBOLIC)
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC $<BUILD_INTERFACE:${root}> $<INSTALL_INTERFACE:include/hallway>)
endfunction()

# The layer in the current folder as the library hallway_<folder>: every .cpp below
# it but those matching EXCLUDE (a regex on the path from the layer's folder), linked to
# the layers it may use.
#   hallway_layer([EXCLUDE REGEX])
function(hallway_layer)
  cmake_parse_arguments(ARG "" "EXCLUDE" "" ${ARGN})
  get_filename_component(folder ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  set(target hallway_${folder})
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS RELATIVE ${CMAKE_CURRENT_SOURCE_DIR} *.cpp)
  if(ARG_EXCLUDE)
    list(FILTER sources EXCLUDE REGEX "${ARG_EXCLUDE}")
  endif()
  # the browser build compiles every layer into the one module (object libraries, all linked
  # by the executable); the desktop's layers are static libraries
  if(EMSCRIPTEN)
    add_library(${target} OBJECT ${sources} ${HALLWAY_EMPTY_SOURCE})
  else()
    add_library(${target} STATIC ${sources} ${HALLWAY_EMPTY_SOURCE})
  endif()
  hallway_include_root(${target} ${folder})
  hallway_layer_uses(${folder} uses)
  foreach(layer ${uses})
    target_link_libraries(${target} PUBLIC hallway_${layer})
  endforeach()
endfunction()
