# Collects the .cpp files of the given source folders (relative to the project root).
# CONFIGURE_DEPENDS lets a new file join its target without editing any CMakeLists.
function(plinder_glob out)
  set(result)
  foreach(dir IN LISTS ARGN)
    file(GLOB files CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
    list(APPEND result ${files})
  endforeach()
  set(${out} ${result} PARENT_SCOPE)
endfunction()
