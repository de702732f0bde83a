# What the browser build's layers are built against: Bullet prebuilt for the web
# (HALLWAY_WEB_DEPS, an install prefix, made by scripts/web-deps) and header-only libraries
# taken from the system's include folder through links to just those libraries, so no glibc
# header is seen. Included by CMakeLists.txt before the layers.

set(HALLWAY_WEB_DEPS "${CMAKE_SOURCE_DIR}/build/web-deps" CACHE PATH "Install prefix of Bullet built for the web")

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

# what the layers' targets use (the same names as the desktop's, CMakeLists.txt)
add_library(hallway_deps_public INTERFACE)
target_include_directories(hallway_deps_public SYSTEM INTERFACE ${WEB_SYSINC})
target_compile_definitions(hallway_deps_public INTERFACE FMT_HEADER_ONLY HALLWAY_WEB)
add_library(hallway::deps_public ALIAS hallway_deps_public)
add_library(hallway_web_stb INTERFACE)
target_include_directories(hallway_web_stb SYSTEM INTERFACE ${WEB_SYSINC}/stb)
add_library(hallway::stb ALIAS hallway_web_stb)
add_library(hallway_web_bullet INTERFACE)
target_include_directories(hallway_web_bullet SYSTEM INTERFACE ${WEB_BULLET_INCLUDE})
target_link_libraries(hallway_web_bullet INTERFACE ${WEB_BulletDynamics} ${WEB_BulletCollision} ${WEB_LinearMath})
add_library(hallway::bullet ALIAS hallway_web_bullet)

