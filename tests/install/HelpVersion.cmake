# The window programs answer --help and --version on the terminal and exit 0, without a display:
# with the X platform asked for and no X server, starting the GUI would fail instead.
foreach(prog IN LISTS PROGRAMS)
  get_filename_component(name ${prog} NAME)
  foreach(opt --help --version)
    execute_process(
      COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ${prog} ${opt}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name} ${opt}: exit ${rc}\n${out}${err}")
    endif()
    if(opt STREQUAL "--version" AND NOT out STREQUAL "${name} ${VERSION}\n")
      message(FATAL_ERROR "${name} --version printed: ${out}")
    endif()
    if(opt STREQUAL "--help" AND NOT out MATCHES "^Использование: ${name} \\[--help \\| --version\\]")
      message(FATAL_ERROR "${name} --help printed: ${out}")
    endif()
  endforeach()
endforeach()
