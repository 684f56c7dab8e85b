# The manual page, written at build time by help2man from the program's own
# help and the README's environment table (packaging/help_for_man.sh) and the
# sections these do not give (packaging/vorn_books_ui.h2m), so that it follows
# every change of the command line. Its version is the one --version prints.
find_program(HELP2MAN help2man REQUIRED)
set(VORN_MAN_PAGE ${PROJECT_BINARY_DIR}/man/vorn_books_ui.1)
set(man_sources ${PROJECT_SOURCE_DIR}/packaging/help_for_man.sh ${PROJECT_SOURCE_DIR}/packaging/vorn_books_ui.h2m
  ${PROJECT_SOURCE_DIR}/README.md)
add_custom_command(
  OUTPUT ${VORN_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${CMAKE_COMMAND} -E env VORN_MAN_PROGRAM=$<TARGET_FILE:vorn_books_ui>
          VORN_MAN_README=${PROJECT_SOURCE_DIR}/README.md
          ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1
          --include=${PROJECT_SOURCE_DIR}/packaging/vorn_books_ui.h2m
          --output=${VORN_MAN_PAGE} ${PROJECT_SOURCE_DIR}/packaging/help_for_man.sh
  DEPENDS vorn_books_ui ${man_sources}
  COMMENT "Writing the manual page from vorn_books_ui --help"
  VERBATIM)
add_custom_target(vorn_books_ui_man ALL DEPENDS ${VORN_MAN_PAGE})

# The bridge's manual page, from its --help (it has no subcommands) and
# packaging/vorn_books_bridge.h2m.
set(VORN_BRIDGE_MAN_PAGE ${PROJECT_BINARY_DIR}/man/vorn_books_bridge.1)
add_custom_command(
  OUTPUT ${VORN_BRIDGE_MAN_PAGE}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PROJECT_BINARY_DIR}/man
  COMMAND ${HELP2MAN} --locale=C.UTF-8 --no-info --section=1
          --include=${PROJECT_SOURCE_DIR}/packaging/vorn_books_bridge.h2m
          --output=${VORN_BRIDGE_MAN_PAGE} $<TARGET_FILE:vorn_books_bridge>
  DEPENDS vorn_books_bridge ${PROJECT_SOURCE_DIR}/packaging/vorn_books_bridge.h2m
  COMMENT "Writing the manual page from vorn_books_bridge --help"
  VERBATIM)
add_custom_target(vorn_books_bridge_man ALL DEPENDS ${VORN_BRIDGE_MAN_PAGE})
