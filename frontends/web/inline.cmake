# The page with what its first frame needs inside it: the style sheet, screen.js and
# the prompt's picture as a data URL. The first frame then waits for no other request.
#   cmake -DPAGE=dir -DPROMPT_PNG=file -DOUT=file -P inline.cmake
file(READ ${PAGE}/index.html html)
file(READ ${PAGE}/style.css css)
file(READ ${PAGE}/screen.js screen)
execute_process(COMMAND base64 -w0 ${PROMPT_PNG} OUTPUT_VARIABLE png COMMAND_ERROR_IS_FATAL ANY)
foreach(part "<link rel=\"stylesheet\" href=\"style.css\">" "<script src=\"screen.js\"></script>" "'prompt.png'")
  string(FIND "${html}${screen}" "${part}" at)
  if(at LESS 0)
    message(FATAL_ERROR "inline.cmake: ${part} not found")
  endif()
endforeach()
string(REPLACE "'prompt.png'" "'data:image/png;base64,${png}'" screen "${screen}")
string(REPLACE "<link rel=\"stylesheet\" href=\"style.css\">" "<style>\n${css}</style>" html "${html}")
string(REPLACE "<script src=\"screen.js\"></script>" "<script>\n${screen}</script>" html "${html}")
file(WRITE ${OUT} "${html}")
