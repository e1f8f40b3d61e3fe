# Programs in bench/ and fuzz/ are named after what they exercise: a file named
# <library>_<what>.cpp (or <library>.cpp) links that library when it exists, on
# top of the base libraries every such program gets.
function(qd_link_by_prefix target name)
  target_link_libraries(${target} PRIVATE qdcommon qdmath qdxml qdfilesystem)
  string(REGEX MATCH "^[a-z0-9]+" _lib "${name}")
  if(_lib AND TARGET ${_lib})
    target_link_libraries(${target} PRIVATE ${_lib})
  endif()
endfunction()
