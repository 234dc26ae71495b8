# Builds and runs the consumer project one way (MODE):
#   install       installs the build into WORK/prefix, for the modes below and the examples
#   package       the project with find_package of that prefix, under a compiler default of C++17
#   pkgconfig     main.cpp compiled and linked by hand with the flags `pkg-config nyxweb` gives
#   subdirectory  the project with the library's sources added as a subdirectory
#   fetchcontent  the project with the library's sources brought in by FetchContent
#   examples      the programs of examples/ built against the prefix and run against local servers
# The two source modes build in folders of the same depth and layout, so that the second finds the
# library's objects in the compiler cache the first filled.
function(run)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc)
  if(rc)
    list(JOIN ARGN " " command)
    message(FATAL_ERROR "failed (${rc}): ${command}")
  endif()
endfunction()

set(prefix ${WORK}/prefix)
if(MODE STREQUAL "install")
  file(REMOVE_RECURSE ${prefix})
  run(${CMAKE_COMMAND} --install ${BINARY} --prefix ${prefix})
  return()
endif()

set(build ${WORK}/${MODE}/build)
file(REMOVE_RECURSE ${WORK}/${MODE})
if(MODE STREQUAL "pkgconfig")
  file(MAKE_DIRECTORY ${build})
  set(ENV{PKG_CONFIG_PATH} ${LIBDIR_PKGCONFIG})
  execute_process(COMMAND pkg-config --cflags --libs nyxweb OUTPUT_VARIABLE flags
    OUTPUT_STRIP_TRAILING_WHITESPACE RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "pkg-config does not know nyxweb")
  endif()
  separate_arguments(flags UNIX_COMMAND "${flags}")
  execute_process(COMMAND pkg-config --variable=libdir nyxweb OUTPUT_VARIABLE libdir
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  run(${CXX} -std=c++20 ${SOURCE}/tests/consumer/main.cpp -o ${build}/consumer ${flags}
      -Wl,-rpath,${libdir})
elseif(MODE STREQUAL "examples")
  run(${CMAKE_COMMAND} -S ${SOURCE}/examples -B ${build} -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} -DCMAKE_PREFIX_PATH=${prefix} -DCMAKE_BUILD_TYPE=Release)
  run(${CMAKE_COMMAND} --build ${build})
  run(${PYTHON} ${SOURCE}/examples/run_examples.py ${build} ${SOURCE}/tests/servers)
  return()
else()
  set(options -DNYXWEB_CONSUME=${MODE} -DNYXWEB_SOURCE=${SOURCE})
  if(MODE STREQUAL "package")
    set(options -DCMAKE_PREFIX_PATH=${prefix} "-DCMAKE_CXX_FLAGS=-std=c++17")
  endif()
  run(${CMAKE_COMMAND} -S ${SOURCE}/tests/consumer -B ${build} -G Ninja -DCMAKE_CXX_COMPILER=${CXX}
      -DCMAKE_CXX_COMPILER_LAUNCHER=${LAUNCHER} ${options})
  run(${CMAKE_COMMAND} --build ${build} --target consumer)
endif()
run(${build}/consumer)
