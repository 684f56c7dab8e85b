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

# Known false positives of GCC 12, each turned off for the one file it hits,
# not for the project; called once the directories holding the files have
# been added:
# - asio_impl.cpp, where Beast's parser is compiled once: under the sanitizers
#   the empty boost::optional that content_length() returns is taken for
#   -Wmaybe-uninitialized.
# - connection.cpp, http_post.cpp, connection_test.cpp,
#   request_parser_test.cpp and http_connection_fuzz.cpp: -Wmismatched-new-delete at the end of an Asio
#   coroutine, pairing awaitable_frame_base's sized operator delete with
#   another allocation function (GCC bug 109224, coroutine frames freed by a
#   class's own operator delete), with the inlining of the sanitizer build or
#   of fmt compiled in.
# - books_standin/rpc.cpp: with -O3, comparing a JSON value with a string
#   literal reads the string the literal was put in as nlohmann::json's binary
#   member in a branch that never runs (-Warray-bounds through <tuple>; GCC
#   bug 56456, the bogus -Warray-bounds meta-bug).
# - json_text_test.cpp and utf8_test.cpp: with -O3, "x" + std::string(...)
#   gives -Wrestrict through char_traits.h (GCC bug 105329).
function(vorn_silence_gcc_false_positives)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    return()
  endif()
  vorn_silence(vorn_lib core/asio_impl.cpp -Wno-maybe-uninitialized)
  vorn_silence(tools/books_standin rpc.cpp -Wno-array-bounds)
  vorn_silence(src main/connection.cpp -Wno-mismatched-new-delete)
  vorn_silence(vorn_lib core/openrpc/transport/http_post.cpp -Wno-mismatched-new-delete)
  if(BUILD_TESTING)
    vorn_silence(tests "unit/connection_test.cpp;unit/request_parser_test.cpp" -Wno-mismatched-new-delete)
    vorn_silence(tests/fuzz http_connection_fuzz.cpp -Wno-mismatched-new-delete)
    vorn_silence(tests "unit/json_text_test.cpp;unit/utf8_test.cpp" -Wno-restrict)
  endif()
endfunction()

# Adds `option` to the compile options of `files`, below the directory `dir`
# of the project that added them.
function(vorn_silence dir files option)
  set(base ${PROJECT_SOURCE_DIR}/${dir})
  list(TRANSFORM files PREPEND ${base}/)
  set_source_files_properties(${files} DIRECTORY ${base} PROPERTIES COMPILE_OPTIONS ${option})
endfunction()
