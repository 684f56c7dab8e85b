# cmake -DSHELL=shell.html -DSLOTS=<dir> -DPAGE=<name> -DASSETS=<origin> -DOUT=<file> -P assemble_page.cmake
# Fills the shell's slots from the page's own files:
#   @ASSETS@      <- ASSETS: where Bootstrap and its icons come from (empty: the page's own origin)
#   @TITLE@       <- title.txt (no trailing line break)
#   @STYLE@       <- style.css (optional)
#   @MAIN@        <- main.html
#   @SCRIPT@      <- script.js
#   @ACTIVE:name@ <- " active" on the page's own tab, nothing on the others
# Under the old policy, "@ASSETS@" in a quoted argument would itself expand
# as a variable reference, so the slot would never be found.
cmake_minimum_required(VERSION 3.25)
function(slot file var)
  if(EXISTS ${SLOTS}/${file})
    file(READ ${SLOTS}/${file} text)
    string(REGEX REPLACE "\n$" "" text "${text}")
  else()
    set(text "")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

file(READ ${SHELL} page)
slot(title.txt title)
slot(style.css style)
slot(main.html main)
slot(script.js script)
string(REPLACE "@ASSETS@" "${ASSETS}" page "${page}")
string(REPLACE "@TITLE@" "${title}" page "${page}")
string(REPLACE "@STYLE@" "${style}" page "${page}")
string(REPLACE "@MAIN@" "${main}" page "${page}")
string(REPLACE "@SCRIPT@" "${script}" page "${page}")
foreach(tab libraries collections import export health)
  if(tab STREQUAL PAGE)
    string(REPLACE "@ACTIVE:${tab}@" " active" page "${page}")
  else()
    string(REPLACE "@ACTIVE:${tab}@" "" page "${page}")
  endif()
endforeach()
file(WRITE ${OUT} "${page}")
