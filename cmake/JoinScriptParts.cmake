# Joins page-script parts into one script, at build time:
#   cmake -DFRAME=frame.js -DPARTS="a.js;b.js" -DOUTPUT=out.js -P JoinScriptParts.cmake
# The frame holds exactly one line "<indent>// @parts@". That line is replaced by the parts,
# in the given order, a blank line between two, each of their non-empty lines indented as
# the marker is.
foreach(var FRAME PARTS OUTPUT)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "JoinScriptParts: ${var} is not set")
  endif()
endforeach()

file(READ "${FRAME}" frame)
string(REGEX MATCHALL "\n[ ]*// @parts@\n" markers "${frame}")
list(LENGTH markers marker_count)
if(NOT marker_count EQUAL 1)
  message(FATAL_ERROR "JoinScriptParts: ${FRAME} needs exactly one '// @parts@' line")
endif()
string(REGEX MATCH "\n([ ]*)// @parts@\n" marker "${frame}")
set(indent "${CMAKE_MATCH_1}")

set(joined "")
foreach(part IN LISTS PARTS)
  file(READ "${part}" text)
  if(NOT text MATCHES "\n$")
    string(APPEND text "\n")
  endif()
  # Indent every line that has text; empty lines stay empty.
  string(REGEX REPLACE "\n([^\n])" "\n${indent}\\1" text "\n${text}")
  string(SUBSTRING "${text}" 1 -1 text)
  if(NOT joined STREQUAL "")
    string(APPEND joined "\n")
  endif()
  string(APPEND joined "${text}")
endforeach()

string(REPLACE "${marker}" "\n${joined}" result "${frame}")
file(WRITE "${OUTPUT}" "${result}")
