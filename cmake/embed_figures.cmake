# The figure scripts of --figures compiled in from their templates under src/figures/ as they stand:
# the scripts a run writes are this Python text, and the run writes only their data beside them.
# A template may hold the line "# isorates: kt_common.py", which takes the text of that file (the
# helpers the kT figures share), or "# isorates: script_common.py" (the opening of every script). The assembled scripts are also written to
# ${CMAKE_BINARY_DIR}/generated/figures/ for the linter (the test figures.lint).
#
# The interpreter the scripts name on their first line and in the messages that say how to run
# them: ISORATES_FIGURE_PYTHON, by default the Python module's interpreter (Python_EXECUTABLE) when it
# is set, else the first of python3 on PATH and /usr/bin/python3 that has numpy and matplotlib.
function(isorates_figure_python result)
  if(DEFINED ISORATES_FIGURE_PYTHON AND NOT ISORATES_FIGURE_PYTHON STREQUAL "")
    set(${result} ${ISORATES_FIGURE_PYTHON} PARENT_SCOPE)
    return()
  endif()
  set(candidates "")
  if(DEFINED Python_EXECUTABLE)
    list(APPEND candidates ${Python_EXECUTABLE})
  endif()
  find_program(isorates_path_python NAMES python3 NO_CACHE)
  list(APPEND candidates ${isorates_path_python} /usr/bin/python3)
  foreach(candidate ${candidates})
    if(candidate AND EXISTS ${candidate})
      execute_process(COMMAND ${candidate} -c "import numpy, matplotlib" RESULT_VARIABLE status OUTPUT_QUIET
                      ERROR_QUIET)
      if(status EQUAL 0)
        set(ISORATES_FIGURE_PYTHON ${candidate} CACHE FILEPATH
            "Interpreter the figure scripts name (must have numpy and matplotlib)")
        set(${result} ${candidate} PARENT_SCOPE)
        return()
      endif()
    endif()
  endforeach()
  set(${result} python3 PARENT_SCOPE)
endfunction()

function(isorates_embed_figures target root)
  set(dir ${root}/src/figures)
  # The opening every script shares (imports, where the images go, the data file), and the helpers
  # of the kT figures, which open with it too.
  file(READ ${dir}/script_common.py opening)
  file(READ ${dir}/kt_common.py common)
  string(REPLACE "# isorates: script_common.py\n" "${opening}" common "${common}")
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${dir}/script_common.py ${dir}/kt_common.py)
  set(content "// The figure scripts' templates (src/figures/*.py), written by cmake/embed_figures.cmake.\n")
  foreach(name rates half_life levels atlas_chart)
    set(template ${dir}/${name}.py)
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${template})
    file(READ ${template} text)
    string(REPLACE "# isorates: kt_common.py\n" "${common}" text "${text}")
    string(REPLACE "# isorates: script_common.py\n" "${opening}" text "${text}")
    file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/figures/${name}.py CONTENT "${text}" @ONLY)
    string(APPEND content "constexpr const char* ${name}_template = R\"figure_py(${text})figure_py\";\n")
  endforeach()
  file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/generated/figure_templates.inc CONTENT "${content}" @ONLY)
  target_include_directories(${target} PRIVATE ${CMAKE_BINARY_DIR}/generated)
  isorates_figure_python(python)
  message(STATUS "Figure scripts: written for ${python}")
  target_compile_definitions(${target} PRIVATE ISORATES_FIGURE_PYTHON="${python}")
endfunction()
