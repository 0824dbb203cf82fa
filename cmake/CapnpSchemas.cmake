# The Cap'n Proto schemas of the session and orchestrator protocols. Their
# display names start with "qorvex/<area>/<file>", so each one is copied under
# that name into the build tree and compiled from there; the generated code is
# one library that the client and the simulated server both link.
function(qorvex_capnp_schemas target)
  set(root ${CMAKE_BINARY_DIR}/generated/capnp)
  set(outputs "")
  set(copies "")
  foreach(pair IN LISTS ARGN)
    string(REPLACE "=" ";" parts ${pair})
    list(GET parts 0 source)
    list(GET parts 1 name)
    set(copy ${root}/${name})
    add_custom_command(OUTPUT ${copy} COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy} DEPENDS ${source})
    list(APPEND copies ${copy})
    list(APPEND outputs ${root}/${name}.c++ ${root}/${name}.h)
  endforeach()
  foreach(copy IN LISTS copies)
    file(RELATIVE_PATH name ${root} ${copy})
    add_custom_command(
      OUTPUT ${root}/${name}.c++ ${root}/${name}.h
      COMMAND ${CAPNP_EXECUTABLE} compile -I${root} -I${CAPNP_INCLUDE_DIRECTORY} --src-prefix=${root}
              -o${CAPNPC_CXX_EXECUTABLE}:${root} ${copy}
      DEPENDS ${copies}
      WORKING_DIRECTORY ${root})
  endforeach()
  list(FILTER outputs INCLUDE REGEX "\\.c\\+\\+$")
  set_source_files_properties(${outputs} PROPERTIES LANGUAGE CXX)
  add_library(${target} STATIC ${outputs})
  target_include_directories(${target} PUBLIC ${root})
  target_link_libraries(${target} PUBLIC CapnProto::capnp-rpc CapnProto::capnp)
endfunction()
