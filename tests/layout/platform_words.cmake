# Fails when a file under src/platform/ names a warrior or one of the warrior store's steps: the
# platform is what any program could use, and only evolution/'s store knows how warrior files are
# kept. A cell there is a screen's (src/platform/terminal/), nowhere else. Run as:
#   cmake -DSOURCE_DIR=<src> -P platform_words.cmake
set(words
  "[Ww]arrior"
  "[Ss]pares?([^a-z]|$)"
  "[Ss]et[ _]?[Aa]side"
  "[Pp]utBack"
  "[Gg]ivenUp"
  "[Tt]ombstone"
  "[Nn]ewborn"
  "restart\\.dat"
  "kestrune\\.dat")
set(cell "(^|[^A-Za-z])[Cc]ells?([^a-z]|$)")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/platform/*.h ${SOURCE_DIR}/platform/*.cpp)
set(failures "")
foreach(source ${sources})
  set(patterns ${words})
  if(NOT source MATCHES "^platform/terminal/")
    list(APPEND patterns "${cell}")
  endif()
  file(READ ${SOURCE_DIR}/${source} text)
  foreach(pattern ${patterns})
    string(REGEX MATCH "[^\n]*${pattern}[^\n]*" found "${text}")
    if(found)
      string(STRIP "${found}" found)
      string(FIND "${failures}" "${source}: ${found}\n" known)
      if(known EQUAL -1)
        string(APPEND failures "${source}: ${found}\n")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  message(FATAL_ERROR "Files under src/platform/ that name a warrior or the store's steps:\n${failures}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files under src/platform/ name no warrior and none of the store's steps")
