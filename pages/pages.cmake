# The pages, in the navbar's order: the only list of them. Each row is
#   name   the page's folder beside this file, and its name in the program
#          (a lower-case C identifier)
#   path   where it is served
#   title  what follows "Vorn Books — " in its title, and its navbar label
#   icon   the Bootstrap Icons class of its navbar link
set(vorn_pages
  #name       path          title         icon
  libraries   /             Libraries     bi-building-fill
  collections /collections  Collections   bi-collection
  import      /import       Import        bi-cloud-arrow-down
  export      /export       Export        bi-box-arrow-up
  health      /health       Health        bi-heart-pulse
  methods     /methods      Methods       bi-braces
)
set(vorn_page_columns 4)

# The shared client script, a file per role under shared/, each in a scope of
# its own. The shell has three scripts, the call's, the theme's and the
# page's, each made of the modules listed for it in this order (a module may
# use what the modules before it export); the page's script ends with the
# page's own files, <name>/script.js, <name>/actions.js when it is there, then
# its other .js files in name order.
set(vorn_call_script call)
set(vorn_theme_script theme)
set(vorn_page_script actions escape announce loading render outcomes dialogs lists address activity_list activity)
# Modules that not every page needs come after the shared ones in the scripts
# of the pages that do, listed as vorn_page_script_<name>.
set(vorn_page_script_libraries panels shapes marks reader acting)
set(vorn_page_script_collections fields panels shapes marks reader acting)
set(vorn_page_script_import fields)
set(vorn_page_script_export fields)
set(vorn_page_script_methods method_form json_view)

# vorn_page_fields(<index> <prefix>) sets <prefix>_name, _path, _title and
# _icon to row <index> (from 0) of the table.
macro(vorn_page_fields index prefix)
  math(EXPR _vorn_first "${index} * ${vorn_page_columns}")
  foreach(_vorn_field name path title icon)
    list(GET vorn_pages ${_vorn_first} ${prefix}_${_vorn_field})
    math(EXPR _vorn_first "${_vorn_first} + 1")
  endforeach()
endmacro()

list(LENGTH vorn_pages _vorn_cells)
math(EXPR vorn_page_count "${_vorn_cells} / ${vorn_page_columns}")
math(EXPR vorn_last_page "${vorn_page_count} - 1")
