# The window programs answer --help and --version on the terminal and exit 0, without a display:
# with the X platform asked for and no X server, starting the GUI would fail instead. An argument
# they do not take ends them with status 2 and what they take, again before any window.
foreach(prog IN LISTS PROGRAMS)
  get_filename_component(name ${prog} NAME)
  if(name STREQUAL "mirovel")
    set(version ${MIROVEL_VERSION})
  else()
    set(version ${VERSION})
  endif()
  foreach(opt --help --version)
    execute_process(
      COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ${prog} ${opt}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "${name} ${opt}: exit ${rc}\n${out}${err}")
    endif()
    if(opt STREQUAL "--version" AND NOT out STREQUAL "${name} ${version}\n")
      message(FATAL_ERROR "${name} --version printed: ${out}")
    endif()
    if(opt STREQUAL "--help" AND NOT out MATCHES "^Использование: ${name} \\[--help \\| --version\\]")
      message(FATAL_ERROR "${name} --help printed: ${out}")
    endif()
  endforeach()

  # Refused: an unknown option (also beside a Qt option, which is not refused), and a second
  # file for Kestrane or any file for Mirovel.
  if(name STREQUAL "kestrane")
    set(extra a.dnp b.dnp)
    set(extra_word "лишний аргумент: b.dnp")
  else()
    set(extra a.dnp)
    set(extra_word "лишний аргумент: a.dnp")
  endif()
  foreach(case "--bogus" "-style;Fusion;-x" "${extra}")
    execute_process(
      COMMAND env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb ${prog} ${case}
      RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
    if(case STREQUAL "--bogus")
      set(word "неизвестный параметр: --bogus")
    elseif(case MATCHES "^-style")
      set(word "неизвестный параметр: -x")
    else()
      set(word "${extra_word}")
    endif()
    if(NOT rc EQUAL 2 OR NOT out STREQUAL ""
       OR NOT err MATCHES "^${name}: ${word}\nИспользование: ${name} \\[--help \\| --version\\]"
       OR NOT err MATCHES "Подробнее: ${name} --help\n$")
      message(FATAL_ERROR "${name} ${case}: exit ${rc}\nstdout: ${out}\nstderr: ${err}")
    endif()
  endforeach()
endforeach()

# Started from a shell without a session (no XDG_RUNTIME_DIR), Mirovel says nothing on standard
# error: it takes the private runtime folder Qt would have fallen back to. The probe plugin ends
# it once its window is up. A folder planted by someone else (here a link) is not taken, and
# Qt's own warning then speaks.
execute_process(COMMAND id -un OUTPUT_VARIABLE user OUTPUT_STRIP_TRAILING_WHITESPACE)
set(tmp ${WORK_DIR}/runtime-test)
file(REMOVE_RECURSE ${tmp})
file(MAKE_DIRECTORY ${tmp}/clean ${tmp}/planted/elsewhere)
file(CREATE_LINK ${tmp}/planted/elsewhere ${tmp}/planted/runtime-${user} SYMBOLIC)
foreach(where clean planted)
  execute_process(
    COMMAND env -u XDG_RUNTIME_DIR TMPDIR=${tmp}/${where} QT_QPA_PLATFORM=offscreen
            QT_PLUGIN_PATH=${PROBE_PLUGINS} QT_QPA_GENERIC_PLUGINS=kesprobe
            KES_PROBE_REPORT=${tmp}/${where}/probe.txt ${MIROVEL}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err TIMEOUT 120)
  if(NOT rc EQUAL 0 OR NOT EXISTS ${tmp}/${where}/probe.txt)
    message(FATAL_ERROR "mirovel without XDG_RUNTIME_DIR (${where}): exit ${rc}\n${out}${err}")
  endif()
  if(where STREQUAL "clean")
    execute_process(COMMAND stat -c %a ${tmp}/clean/runtime-${user} OUTPUT_VARIABLE mode
                    OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(err MATCHES "XDG_RUNTIME_DIR|QStandardPaths" OR NOT mode STREQUAL "700")
      message(FATAL_ERROR "mirovel without XDG_RUNTIME_DIR: folder mode '${mode}', stderr:\n${err}")
    endif()
  elseif(NOT err MATCHES "XDG_RUNTIME_DIR not set")
    message(FATAL_ERROR "mirovel took a planted runtime folder; stderr:\n${err}")
  endif()
endforeach()
file(REMOVE_RECURSE ${tmp})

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
