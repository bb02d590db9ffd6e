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

# The simulator: --help points to its manual page, --version as the others, and a scenario
# argument that is neither a file there nor a shipped name is refused with the names there are.
function(sim_run expected_rc)
  execute_process(COMMAND ${SIM} ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err
                  TIMEOUT 120)
  if(NOT rc EQUAL expected_rc)
    message(FATAL_ERROR "gateway-sim ${ARGN}: exit ${rc} instead of ${expected_rc}\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
  set(err "${err}" PARENT_SCOPE)
endfunction()
sim_run(0 --version)
if(NOT out STREQUAL "gateway-sim ${VERSION}\n")
  message(FATAL_ERROR "gateway-sim --version printed: ${out}")
endif()
sim_run(0 --help)
if(NOT out MATCHES "man gateway-sim" OR out MATCHES "README")
  message(FATAL_ERROR "gateway-sim --help printed: ${out}")
endif()
foreach(case "../no-such-scenario;no scenario file ../no-such-scenario"
             "nonesuch;unknown scenario: nonesuch"
             "..;not a scenario name: \\.\\."
             ".demo;not a scenario name: \\.demo")
  list(GET case 0 arg)
  list(GET case 1 says)
  sim_run(2 --scenario ${arg})
  if(NOT err MATCHES "^gateway-sim: ${says}; the scenarios in [^\n]*/share/kestrane-sim: demo, [a-z, -]*small\n$")
    message(FATAL_ERROR "gateway-sim --scenario ${arg} said: ${err}")
  endif()
endforeach()
