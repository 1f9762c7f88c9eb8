# Fails when code below ui/ draws on the screen: a call of the screen model's drawing methods (on
# anything named screen: app.screen, screen_, console.screen()), a console call that shows the
# screen or sounds it (refresh, waitKey, pollKey, beep), or the screen model's type named at all (a
# file that takes one is where drawing would go). The screen model and the console themselves
# (platform/terminal/) draw, and are not looked at; base/App.h carries the screen for the screens
# above and may name its type. A console's hand-over of the terminal to a child (suspend, resume)
# is not drawing. Comments are not looked at.
# Run as: cmake -DSOURCE_DIR=<src> -P screen_drawing.cmake
set(below_ui platform/files platform/processes base genome simulator evolution)
set(exempt base/App.h)

set(draws "print|printLine|newLine|locate|colour|clear|setCursorVisible|startPassingOn|stopPassingOn|takePassedOn")
set(screen_call "[Ss]creen[A-Za-z0-9_]*[ \t]*(\\([ \t]*\\))?[ \t]*(\\.|->)[ \t]*(${draws})[ \t]*\\(")
set(console_call "[Cc]onsole[A-Za-z0-9_]*[ \t]*(\\([ \t]*\\))?[ \t]*(\\.|->)[ \t]*(refresh|waitKey|pollKey|beep)[ \t]*\\(")
set(screen_type "ScreenModel")

set(sources "")
foreach(folder ${below_ui})
  file(GLOB_RECURSE found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/${folder}/*.h ${SOURCE_DIR}/${folder}/*.cpp)
  list(APPEND sources ${found})
endforeach()
# The files of platform/ itself (not its folders): the clock, the random stream, the signals.
file(GLOB found RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
list(APPEND sources ${found})
list(REMOVE_ITEM sources ${exempt})

set(failures "")
foreach(source ${sources})
  # One list item per line: the characters a CMake list gives a meaning to (; [ ] \) are put
  # aside first, none of them takes part in a rule.
  file(READ ${SOURCE_DIR}/${source} content)
  string(REPLACE "\\" "<bs>" content "${content}")
  string(REPLACE ";" "<semicolon>" content "${content}")
  string(REPLACE "[" "<lb>" content "${content}")
  string(REPLACE "]" "<rb>" content "${content}")
  string(REPLACE "\n" ";" lines "${content}")
  set(number 0)
  foreach(line IN LISTS lines)
    math(EXPR number "${number} + 1")
    string(REGEX REPLACE "//.*$" "" code "${line}")
    foreach(rule screen_call console_call screen_type)
      if(code MATCHES "${${rule}}")
        string(STRIP "${code}" shown)
        foreach(mark "<bs>;\\" "<semicolon>;\;" "<lb>;[" "<rb>;]")
          list(GET mark 0 from)
          list(GET mark 1 to)
          string(REPLACE "${from}" "${to}" shown "${shown}")
        endforeach()
        string(APPEND failures "${source}:${number}: ${shown}\n")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Drawing on the screen below ui/ (the screens in ui/ draw; the code below tells them what to show):\n${failures}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files below ui/ draw nothing on the screen")
