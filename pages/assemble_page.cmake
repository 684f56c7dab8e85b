# cmake -DPAGE=<name> -DASSETS=<origin> -DOUT=<file> -P assemble_page.cmake
# Fills shell.html's slots for the page <name> of pages.cmake:
#   @ASSETS@       <- ASSETS: where Bootstrap and its icons come from (empty: the page's own origin)
#   @TITLE@        <- the page's title in the table
#   @NAVBAR@       <- a link per page of the table, the page's own marked active and current
#   @STYLE@        <- <name>/style.css (optional)
#   @MAIN@         <- <name>/main.html, then <name>/actions.html (optional)
#   @CALL_SCRIPT@, @THEME_SCRIPT@, @SCRIPT@ <- the three scripts that pages.cmake lists; the
#                  page's own part is <name>/script.js, actions.js, then its other .js files by name
# Under the old policy, "@ASSETS@" in a quoted argument would itself expand
# as a variable reference, so the slot would never be found.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/pages.cmake)
set(slots ${CMAKE_CURRENT_LIST_DIR}/${PAGE})

# The file's text without its last line break; empty for a file that is not there.
function(read_text file var)
  if(EXISTS ${file})
    file(READ ${file} text)
    string(REGEX REPLACE "\n$" "" text "${text}")
  else()
    set(text "")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# A shared module in a scope of its own, which gives the names of its
# "/* exported a, b */" comment (the one ESLint reads) to what follows it.
function(module_text module var)
  set(file ${CMAKE_CURRENT_LIST_DIR}/shared/${module}.js)
  read_text(${file} text)
  if(NOT text MATCHES "/\\* exported ([^*]+)\\*/")
    message(FATAL_ERROR "${file}: no /* exported ... */ comment names what the module gives")
  endif()
  string(STRIP "${CMAKE_MATCH_1}" names)
  string(REGEX REPLACE "[ \t\n]*,[ \t\n]*" ", " names "${names}")
  set(${var} "const { ${names} } = (function () {\n${text}\nreturn { ${names} };\n})();" PARENT_SCOPE)
endfunction()

# One script of the shell, strict and in a scope of its own: its modules,
# then `own` (which may be empty).
function(script_text modules own var)
  set(text "(function () {\n'use strict';")
  foreach(module IN LISTS ${modules})
    module_text(${module} wrapped)
    string(APPEND text "\n${wrapped}")
  endforeach()
  if(NOT own STREQUAL "")
    string(APPEND text "\n${own}")
  endif()
  set(${var} "${text}\n})();" PARENT_SCOPE)
endfunction()

function(navbar_text var)
  set(text "")
  set(separator "")
  foreach(index RANGE ${vorn_last_page})
    vorn_page_fields(${index} tab)
    set(current "")
    if(tab_name STREQUAL PAGE)
      set(current " active\" aria-current=\"page")
    endif()
    string(APPEND text "${separator}        <li class=\"nav-item\"><a class=\"nav-link${current}\" href=\"${tab_path}\">"
                       "<i class=\"bi ${tab_icon} me-1\" aria-hidden=\"true\"></i>${tab_title}</a></li>")
    set(separator "\n")
  endforeach()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

set(title "")
foreach(index RANGE ${vorn_last_page})
  vorn_page_fields(${index} row)
  if(row_name STREQUAL PAGE)
    set(title "${row_title}")
  endif()
endforeach()
if(title STREQUAL "")
  message(FATAL_ERROR "${PAGE} is no page of pages.cmake")
endif()

read_text(${slots}/style.css style)
read_text(${slots}/main.html main)
read_text(${slots}/actions.html main_actions)
if(NOT main_actions STREQUAL "")
  string(APPEND main "\n${main_actions}")
endif()
# The page's files share the page's own scope; what they make global they
# hand to globalThis themselves.
read_text(${slots}/script.js page_script)
read_text(${slots}/actions.js page_actions)
if(NOT page_actions STREQUAL "")
  string(APPEND page_script "\n${page_actions}")
endif()
file(GLOB page_parts ${slots}/*.js)
list(SORT page_parts)
list(REMOVE_ITEM page_parts ${slots}/script.js ${slots}/actions.js)
foreach(part IN LISTS page_parts)
  read_text(${part} part_text)
  string(APPEND page_script "\n${part_text}")
endforeach()
script_text(vorn_call_script "" call_script)
script_text(vorn_theme_script "" theme_script)
set(page_modules ${vorn_page_script} ${vorn_page_script_${PAGE}})
script_text(page_modules "(function () {\n${page_script}\n})();" script)
navbar_text(navbar)

file(READ ${CMAKE_CURRENT_LIST_DIR}/shell.html page)
string(REPLACE "@ASSETS@" "${ASSETS}" page "${page}")
string(REPLACE "@TITLE@" "${title}" page "${page}")
string(REPLACE "@NAVBAR@" "${navbar}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@CALL_SCRIPT@" "${call_script}" page "${page}")
string(REPLACE "@THEME_SCRIPT@" "${theme_script}" page "${page}")
string(REPLACE "@MAIN@" "${main}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
file(WRITE ${OUT} "${page}")
