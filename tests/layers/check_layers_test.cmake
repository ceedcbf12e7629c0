# The check of the include graph on small trees: a sound one passes, each kind of wrong include
# fails and is named. Run as
#   cmake -DCHECK_LAYERS=scripts/check-layers -DWORK=DIR -P check_layers_test.cmake
cmake_minimum_required(VERSION 3.25)

# check(NAME FILES EXPECTED): a tree of FILES ("path=include;..."), checked; EXPECTED is "pass" or
# a text that the report of a failing check must hold.
function(check name files expected)
  set(tree "${WORK}/${name}")
  file(REMOVE_RECURSE "${tree}")
  file(MAKE_DIRECTORY "${tree}/src/numeric" "${tree}/tools")
  foreach(entry IN LISTS files)
    string(REPLACE "=" ";" parts "${entry}")
    list(GET parts 0 path)
    list(GET parts 1 included)
    file(WRITE "${tree}/${path}" "#include \"${included}\"\n")
  endforeach()
  execute_process(COMMAND "${CHECK_LAYERS}" "${tree}" RESULT_VARIABLE status OUTPUT_VARIABLE report)
  if(expected STREQUAL "pass")
    if(NOT status EQUAL 0)
      message(SEND_ERROR "${name}: the check failed\n${report}")
    endif()
  elseif(status EQUAL 0)
    message(SEND_ERROR "${name}: the check passed\n${report}")
  elseif(NOT report MATCHES "${expected}")
    message(SEND_ERROR "${name}: the report does not say [${expected}]\n${report}")
  endif()
endfunction()

check(down "src/driver/run.cc=exposure/sweep.h;src/exposure/sweep.h=numeric/real_num.h;tools/import/main.cc=common/text.h;tools/common/text.h=idrisi/doc.h;src/idrisi/doc.h=raster/grid.h" pass)
check(same_folder "src/idrisi/doc.cc=idrisi/doc.h;src/idrisi/doc.h=doc_label.h" pass)
check(up "src/idrisi/doc.cc=exposure/wind_frame.h" "src/idrisi/doc.cc includes exposure/wind_frame.h: exposure is not below idrisi")
check(to_the_top "src/numeric/real_num.cc=driver/run_end.h" "driver is not below numeric")
check(tool_on_the_driver "tools/preview/main.cc=driver/console.h" "not on the console program's driver")
check(tool_on_a_tool "tools/preview/main.cc=import/raster_name.h;tools/import/raster_name.h=common/text.h" "import is not below preview")
check(common_on_a_tool "tools/common/text.cc=import/raster_name.h;tools/import/raster_name.h=common/text.h" "import is not below common")
check(unknown_folder "src/extra/a.h=numeric/real_num.h" "src/extra has no place in the stack")
