# Compiler warnings for every target of the project. With VORN_WERROR on
# (scripts/test.sh turns it on) a warning fails the build.
option(VORN_WERROR "Treat compiler warnings as errors" OFF)
add_compile_options(-Wall -Wextra -Wno-missing-field-initializers)
if(VORN_WERROR)
  add_compile_options(-Werror)
endif()
# Asio's fenced blocks (std_fenced_block.hpp) call std::atomic_thread_fence,
# which ThreadSanitizer cannot model; GCC says so (-Wtsan) in every file that
# includes Asio. It is a limit of the tool, not a fault of the code.
if(VORN_SANITIZE MATCHES "thread")
  add_compile_options(-Wno-tsan)
endif()

# GCC 12 reports a warning inside Beast's parser, which is compiled once in
# asio_impl.cpp: under the sanitizers it takes the empty boost::optional that
# content_length() returns for -Wmaybe-uninitialized. It is a false positive,
# so it is turned off for that one file, not for the project. GCC 12 also
# reports -Wmismatched-new-delete at the end of an Asio coroutine, pairing
# awaitable_frame_base's sized operator delete with another allocation
# function, in the connection's tests since fmt is compiled in; turned off for
# that file. Called once the directories holding the files have been added.
function(vorn_silence_boost_false_positives)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(lib ${PROJECT_SOURCE_DIR}/vorn_lib)
  set_source_files_properties(${lib}/core/asio_impl.cpp DIRECTORY ${lib}
    PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
  if(BUILD_TESTING)
    set(tests ${PROJECT_SOURCE_DIR}/tests)
    set_source_files_properties(${tests}/unit/connection_test.cpp DIRECTORY ${tests}
      PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
  endif()
endfunction()
