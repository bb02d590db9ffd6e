# Fails when code outside link/ and dali/ reaches the DALI mailbox (registers 24, 25, 26), the
# answer collectors or the link lock itself: every exchange must go through the DALI layer.
# Run as: cmake -DSOURCE_DIR=<project> -P OneRoad.cmake
set(patterns
  "reg::DaliFrame" "reg::DaliStatus" "reg::DaliAnswer" "GetDaliAnswer" "LinkLock"
  "Register\\((24|25|26)[,)]")
set(found "")
foreach(dir kestrane model korvis report cli mirovel widgets)
  file(GLOB_RECURSE files "${SOURCE_DIR}/${dir}/*.cpp" "${SOURCE_DIR}/${dir}/*.h")
  foreach(f ${files})
    file(STRINGS "${f}" lines)
    set(n 0)
    foreach(line IN LISTS lines)
      math(EXPR n "${n} + 1")
      foreach(p ${patterns})
        if(line MATCHES "${p}")
          file(RELATIVE_PATH rel "${SOURCE_DIR}" "${f}")
          string(APPEND found "${rel}:${n}: ${line}\n")
        endif()
      endforeach()
    endforeach()
  endforeach()
endforeach()
if(found)
  message(FATAL_ERROR "The DALI mailbox is reached outside link/ and dali/:\n${found}")
endif()
