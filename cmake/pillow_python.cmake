# The first python3 on the path that has Pillow (one from pyenv or a virtual
# environment may lack it), for the interop tests; -DPython3_EXECUTABLE=...
# chooses another. Python3_EXECUTABLE is NOTFOUND when none has it.
function(gs_python_has_pillow result candidate)
  execute_process(COMMAND ${candidate} -c "import PIL.Image" RESULT_VARIABLE failed OUTPUT_QUIET ERROR_QUIET)
  if(failed)
    set(${result} FALSE PARENT_SCOPE)
  endif()
endfunction()
find_program(Python3_EXECUTABLE NAMES python3 VALIDATOR gs_python_has_pillow)
