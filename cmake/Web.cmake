# The web build (emcmake cmake ... ): the whole game as WebAssembly + WebGL 2, with the
# browser platform layer in render/web and the page in web/. Bullet comes prebuilt for
# the web (HALLWAY_WEB_DEPS, an install prefix); header-only libraries are taken from the
# system's include folder through links to just those libraries, so no glibc header is seen.
# Output in the build folder: index.html, hallway.js, hallway.wasm, hallway.data with its
# loader hallway-data.js, and the page's other files; the build prints the download size
# and fails above the budget.

set(HALLWAY_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/web-deps" CACHE PATH "Install prefix of Bullet built for the web")
set(HALLWAY_WEB_ASSET_SOURCE "${CMAKE_SOURCE_DIR}/assets" CACHE PATH "The assets folder the web build packs (a copy, for the build's own test)")
set(HALLWAY_WEB_BUDGET 6291456 CACHE STRING "Largest allowed download of the web build in bytes (6 MB)")

find_path(WEB_BULLET_INCLUDE btBulletDynamicsCommon.h
          PATHS ${HALLWAY_WEB_DEPS}/include/bullet ${HALLWAY_WEB_DEPS}/include NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
foreach(lib BulletDynamics BulletCollision LinearMath)
  find_library(WEB_${lib} ${lib} PATHS ${HALLWAY_WEB_DEPS}/lib NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT WEB_${lib})
    message(FATAL_ERROR "web build: ${lib} not found under ${HALLWAY_WEB_DEPS}/lib (run scripts/web-deps)")
  endif()
endforeach()
if(NOT WEB_BULLET_INCLUDE)
  message(FATAL_ERROR "web build: Bullet headers not found under ${HALLWAY_WEB_DEPS}/include (run scripts/web-deps)")
endif()

# header-only libraries, one link each
set(WEB_SYSINC ${CMAKE_BINARY_DIR}/sysinc)
file(MAKE_DIRECTORY ${WEB_SYSINC})
foreach(dir glm nlohmann fmt CLI stb)
  if(NOT EXISTS ${WEB_SYSINC}/${dir})
    file(CREATE_LINK /usr/include/${dir} ${WEB_SYSINC}/${dir} SYMBOLIC)
  endif()
endforeach()

# JavaScript-based exceptions (the frozen cache's libraries are built for them); tail calls
# for the routines' symmetric transfer between coroutines (Chrome 112+, Safari 18.2+)
add_compile_options(-fexceptions -mtail-call)
add_link_options(-fexceptions -mtail-call)

file(GLOB_RECURSE WEB_SOURCES CONFIGURE_DEPENDS
     engine/*.cpp framework/*.cpp controls/*.cpp ui/*.cpp analytics/*.cpp run/*.cpp characters/*.cpp
     screens/*.cpp examples/showcases/*.cpp render/*.cpp app/*.cpp)
# the desktop's platform pieces and their browser counterparts
list(FILTER WEB_SOURCES EXCLUDE REGEX "/render/Window\\.cpp$|/app/main\\.cpp$|/app/Windowed\\.cpp$|/analytics/delivery/CurlTransport\\.cpp$|/render/AudioSdl\\.cpp$")

add_executable(hallway ${WEB_SOURCES})
set_target_properties(hallway PROPERTIES SUFFIX ".js")
target_include_directories(hallway PRIVATE ${CMAKE_SOURCE_DIR})
target_include_directories(hallway SYSTEM PRIVATE ${WEB_SYSINC} ${WEB_SYSINC}/stb ${WEB_BULLET_INCLUDE})
target_compile_definitions(hallway PRIVATE GLM_ENABLE_EXPERIMENTAL FMT_HEADER_ONLY HALLWAY_WEB
                           HALLWAY_SOURCE_DIR="/")
target_link_libraries(hallway PRIVATE ${WEB_BulletDynamics} ${WEB_BulletCollision} ${WEB_LinearMath})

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
