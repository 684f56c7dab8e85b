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

# GCC 12 reports two warnings inside Boost code that is instantiated or
# compiled in our files; both are false positives, so they are turned off for
# the one file where each shows, not for the project:
# - Beast's parser, compiled once in asio_impl.cpp: under the sanitizers GCC
#   takes the empty boost::optional that content_length() returns for
#   -Wmaybe-uninitialized.
# - Asio's coroutine frames, allocated and freed by awaitable_frame_base's own
#   operator new and sized operator delete: after inlining GCC pairs the delete
#   with a different allocation function (-Wmismatched-new-delete); it shows
#   at the end of the coroutine in http_post.cpp.
# Called once the directories holding these files have been added.
function(vorn_silence_boost_false_positives)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  set(lib ${PROJECT_SOURCE_DIR}/vorn_lib)
  set_source_files_properties(${lib}/core/asio_impl.cpp DIRECTORY ${lib}
    PROPERTIES COMPILE_OPTIONS -Wno-maybe-uninitialized)
  set_source_files_properties(${lib}/core/openrpc/transport/http_post.cpp DIRECTORY ${lib}
    PROPERTIES COMPILE_OPTIONS -Wno-mismatched-new-delete)
endfunction()
