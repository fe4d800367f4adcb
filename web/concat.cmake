# Writes the files PARTS, in order, into OUT: the page's app.js.
set(text "")
foreach(part IN LISTS PARTS)
  file(READ "${part}" body)
  string(APPEND text "${body}")
endforeach()
file(WRITE "${OUT}" "${text}")
