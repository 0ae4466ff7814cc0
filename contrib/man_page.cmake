# Writes the man page OUT of the program EMAP with HELP2MAN: the dialogue's --help, then a
# section for each command with that command's --help.
set(include_file ${OUT}.include)
file(WRITE ${include_file} "[COMMANDS]\n")
foreach(command batch merge)
  execute_process(COMMAND ${EMAP} ${command} --help OUTPUT_VARIABLE text RESULT_VARIABLE status)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${EMAP} ${command} --help failed")
  endif()
  string(REPLACE "\\" "\\\\" text "${text}")
  file(APPEND ${include_file} ".SS \"emap ${command}\"\n.nf\n${text}.fi\n")
endforeach()
execute_process(
  COMMAND ${HELP2MAN} --no-info --no-discard-stderr --name "body-surface ECG mapping"
          --include ${include_file} --output ${OUT} ${EMAP}
  RESULT_VARIABLE status)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "help2man failed for ${EMAP}")
endif()
