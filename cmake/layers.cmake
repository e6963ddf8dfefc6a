# The layers of ARCHITECTURE.md held by the build, once every target is defined: the include
# check before any layer compiles, each library's link line against the table, and each layer's
# library linked alone.
include(${CMAKE_CURRENT_LIST_DIR}/layer_table.cmake)

function(intro_hold_layers)
  set(table ${PROJECT_SOURCE_DIR}/ARCHITECTURE.md)
  set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${table}
                                                                  ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layer_table.cmake)
  intro_read_layer_tables(${table})

  # Includes: checked again whenever a source file, the table or the check changes. The glob
  # is redone at each build, so a new file is checked too.
  set(sources)
  foreach(top src tools tests bench fuzz)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/${top}/*.h ${PROJECT_SOURCE_DIR}/${top}/*.hpp
         ${PROJECT_SOURCE_DIR}/${top}/*.cpp)
    list(APPEND sources ${found})
  endforeach()
  list(FILTER sources EXCLUDE REGEX "/node_modules/")
  set(stamp ${PROJECT_BINARY_DIR}/layers/includes.checked)
  add_custom_command(OUTPUT ${stamp}
    COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${PROJECT_SOURCE_DIR} -DGENERATED_DIR=${PROJECT_BINARY_DIR}/generated
            -DSTAMP=${stamp} -P ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layers.cmake
    DEPENDS ${sources} ${table} ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/check_layers.cmake
            ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/layer_table.cmake
    COMMENT "Checking every include against the layers of ARCHITECTURE.md"
    VERBATIM)
  add_custom_target(layer_includes ALL DEPENDS ${stamp})

  # The layer of each of the table's targets that this build defines.
  set(targets)
  foreach(i IN LISTS INTRO_LAYERS)
    foreach(target IN LISTS INTRO_LAYER_${i}_LIBRARIES)
      set(layer_of_${target} ${i})
      if(TARGET ${target})
        list(APPEND targets ${target})
      endif()
    endforeach()
  endforeach()

  foreach(target IN LISTS targets)
    add_dependencies(${target} layer_includes)
    # Link lines: a target of the table links only the table's targets of the layers it may use.
    set(i ${layer_of_${target}})
    intro_layers_used_by(${i} used)
    get_target_property(links ${target} LINK_LIBRARIES)
    if(NOT links)
      set(links)
    endif()
    foreach(link IN LISTS links)
      if(DEFINED layer_of_${link} AND NOT layer_of_${link} IN_LIST used)
        intro_layer_fail("${target} (the ${INTRO_LAYER_${i}_NAME} layer) links ${link}, of the "
                            "${INTRO_LAYER_${layer_of_${link}}_NAME} layer, but the ${INTRO_LAYER_${i}_NAME} layer may "
                            "use only ${INTRO_LAYER_${i}_MAY_TEXT}")
      endif()
    endforeach()
  endforeach()

  # Each library linked alone, every object of it, with what its link line brings and nothing
  # else: a call into a layer it may not use has nothing to resolve it. Left out: the web
  # build's linker, and the fuzz build, whose objects call coverage hooks that only libFuzzer has.
  if(EMSCRIPTEN OR INTRO_FUZZ)
    return()
  endif()
  set(main ${PROJECT_BINARY_DIR}/layers/main.cpp)
  file(CONFIGURE OUTPUT ${main} CONTENT "// A program of nothing, to link a library alone.\nint main() { return 0; }\n")
  foreach(target IN LISTS targets)
    get_target_property(type ${target} TYPE)
    if(NOT type STREQUAL "STATIC_LIBRARY")
      continue()
    endif()
    add_executable(${target}_alone ${main})
    target_link_libraries(${target}_alone PRIVATE "$<LINK_LIBRARY:WHOLE_ARCHIVE,${target}>")
    set_target_properties(${target}_alone PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/layers
                                                     OUTPUT_NAME ${target}-links-alone)
  endforeach()
endfunction()
