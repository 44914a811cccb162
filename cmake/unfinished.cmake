# Work still under way: kept in the tree, left out of every build and test until it is finished
# and its tests pass. Entries are paths relative to the top folder; "*" stands for any part of
# one file or folder name, and an entry ending in "/" takes a whole folder. Keep this short-lived.
set(QV_UNFINISHED
)

function(qv_is_unfinished rel out)
  foreach(entry IN LISTS QV_UNFINISHED)
    string(REPLACE "." "\\." rx "${entry}")
    string(REPLACE "*" "[^/]*" rx "${rx}")
    if(entry MATCHES "/$")
      set(rx "^${rx}")
    else()
      set(rx "^${rx}$")
    endif()
    if(rel MATCHES "${rx}")
      set(${out} TRUE PARENT_SCOPE)
      return()
    endif()
  endforeach()
  set(${out} FALSE PARENT_SCOPE)
endfunction()

# Removes the unfinished files from a list of absolute or relative source paths.
function(qv_drop_unfinished list_var)
  set(kept)
  foreach(f IN LISTS ${list_var})
    get_filename_component(abs ${f} ABSOLUTE BASE_DIR ${CMAKE_CURRENT_SOURCE_DIR})
    file(RELATIVE_PATH rel ${PROJECT_SOURCE_DIR} ${abs})
    qv_is_unfinished("${rel}" unfinished)
    if(NOT unfinished)
      list(APPEND kept ${f})
    endif()
  endforeach()
  set(${list_var} ${kept} PARENT_SCOPE)
endfunction()
