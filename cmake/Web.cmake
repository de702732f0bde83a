# The web build (the web preset): the whole game as WebAssembly + WebGL 2, from the same
# layer targets as the desktop (their browser pieces: platform/web, app/web), with the page
# in web/; what they are built against is in cmake/WebDeps.cmake.
# Output in the build folder: index.html, hallway.js, hallway.wasm, hallway.data with its
# loader hallway-data.js, and the page's other files; the build prints the download size
# and fails above the budget.

set(HALLWAY_WEB_ASSET_SOURCE "${CMAKE_SOURCE_DIR}/assets" CACHE PATH "The assets folder the web build packs (a copy, for the build's own test)")
set(HALLWAY_WEB_BUDGET 6291456 CACHE STRING "Largest allowed download of the web build in bytes (6 MB)")

# the module: every layer's objects (object libraries are not linked transitively)
add_executable(hallway ${HALLWAY_EMPTY_SOURCE})
set_target_properties(hallway PROPERTIES SUFFIX ".js")
foreach(entry ${HALLWAY_LAYERS})
  string(REGEX REPLACE ":.*" "" layer "${entry}")
  if(TARGET hallway_${layer})
    target_link_libraries(hallway PRIVATE hallway_${layer})
  endif()
endforeach()

# assets: staged smaller (cmake/web-assets.py) into build/web/assets, packed on their own
# into hallway.data and its loader hallway-data.js (cmake/web-package.py) and mounted at
# /assets, read through the same asset layer. The staging runs on every build and rewrites
# its stamp only when a staged file changed; the stamp is declared as what it produces, so
# the build looks at it again after the staging ran and packs the edit in the same build.
# The package is not part of the link: a content edit changes hallway.data and
# hallway-data.js only, never hallway.js or hallway.wasm.
find_package(Python3 REQUIRED COMPONENTS Interpreter)
set(WEB_ASSETS ${CMAKE_BINARY_DIR}/assets)
set(WEB_FONT /usr/share/fonts/truetype/dejavu)
add_custom_target(web_assets
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/web-assets.py ${HALLWAY_WEB_ASSET_SOURCE} ${WEB_ASSETS} ${WEB_FONT}
  BYPRODUCTS ${WEB_ASSETS}/stamp
  COMMENT "Staging the assets for the browser" VERBATIM)
execute_process(COMMAND ${Python3_EXECUTABLE} ${CMAKE_SOURCE_DIR}/cmake/web-assets.py ${HALLWAY_WEB_ASSET_SOURCE} ${WEB_ASSETS}
                        ${WEB_FONT} RESULT_VARIABLE web_assets_result)
if(NOT web_assets_result EQUAL 0)
  message(FATAL_ERROR "staging the assets for the browser failed (cmake/web-assets.py)")
endif()
add_custom_command(
  OUTPUT ${CMAKE_BINARY_DIR}/hallway.data ${CMAKE_BINARY_DIR}/hallway-data.js
  COMMAND Python3::Interpreter ${CMAKE_SOURCE_DIR}/cmake/web-package.py ${EMSCRIPTEN_ROOT_PATH}/tools/file_packager.py
          ${WEB_ASSETS} ${CMAKE_BINARY_DIR}/hallway.data ${CMAKE_BINARY_DIR}/hallway-data.js
  DEPENDS ${WEB_ASSETS}/stamp ${CMAKE_SOURCE_DIR}/cmake/web-package.py
  COMMENT "Packing the assets into hallway.data" VERBATIM)
add_custom_target(web_package ALL DEPENDS ${CMAKE_BINARY_DIR}/hallway.data ${CMAKE_BINARY_DIR}/hallway-data.js)
add_dependencies(web_package web_assets)
add_dependencies(hallway web_package)
target_link_options(hallway PRIVATE
  -sUSE_WEBGL2=1 -sMAX_WEBGL_VERSION=2 -sMIN_WEBGL_VERSION=2
  -sALLOW_MEMORY_GROWTH=1 -sINITIAL_MEMORY=64MB
  -sENVIRONMENT=web,node -sEXIT_RUNTIME=0
  "-sEXPORTED_FUNCTIONS=_main,_malloc,_free"
  "-sEXPORTED_RUNTIME_METHODS=ccall,cwrap,UTF8ToString"
  -sFORCE_FILESYSTEM=1
  "SHELL:--pre-js ${CMAKE_SOURCE_DIR}/web/hallway-storage.js")

# the page: copied next to the module (scripts/web adds the worker, manifest and icons)
foreach(page index.html hallway-page.js)
  add_custom_command(TARGET hallway POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E copy_if_different ${CMAKE_SOURCE_DIR}/web/${page} ${CMAKE_BINARY_DIR}/${page})
endforeach()
set_property(TARGET hallway APPEND PROPERTY LINK_DEPENDS ${CMAKE_SOURCE_DIR}/web/index.html
             ${CMAKE_SOURCE_DIR}/web/hallway-page.js ${CMAKE_SOURCE_DIR}/web/hallway-storage.js)

# the download budget: everything the page fetches, printed, and the build fails above it
add_custom_command(TARGET hallway POST_BUILD
  COMMAND ${CMAKE_COMMAND} -DDIR=${CMAKE_BINARY_DIR} -DBUDGET=${HALLWAY_WEB_BUDGET}
          -P ${CMAKE_SOURCE_DIR}/cmake/WebSize.cmake
  VERBATIM)
