# Fails when a file under src/ includes a folder that stands above its own in the order below, or
# a folder outside it. Run as: cmake -DSOURCE_DIR=<src> -P include_order.cmake
set(order platform base genome simulator evolution ui app)

# Includes that still climb, to be mended: "file -> included folder".
set(known_climbs
  "genome/Reproduction.h -> simulator"
  "genome/Reproduction.cpp -> simulator")

file(GLOB_RECURSE sources RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
set(failures "")
foreach(source ${sources})
  string(REGEX MATCH "^[^/]+" folder ${source})
  list(FIND order ${folder} rank)
  if(rank EQUAL -1)
    string(APPEND failures "${source}: its folder ${folder}/ has no place in the order\n")
    continue()
  endif()
  file(STRINGS ${SOURCE_DIR}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
  foreach(line ${includes})
    string(REGEX REPLACE "^[^\"]*\"([^\"]*)\".*$" "\\1" included "${line}")
    if(NOT included MATCHES "/")
      string(APPEND failures "${source}: \"${included}\" names no folder\n")
      continue()
    endif()
    string(REGEX MATCH "^[^/]+" target ${included})
    list(FIND order ${target} target_rank)
    if(target_rank EQUAL -1)
      string(APPEND failures "${source}: \"${included}\" is in no folder of the order\n")
    elseif(target_rank GREATER rank)
      list(FIND known_climbs "${source} -> ${target}" known)
      if(known EQUAL -1)
        string(APPEND failures "${source}: \"${included}\" climbs from ${folder}/ to ${target}/\n")
      endif()
    endif()
  endforeach()
endforeach()

if(failures)
  list(JOIN order " -> " shown)
  message(FATAL_ERROR "Includes against the order ${shown}:\n${failures}")
endif()
list(LENGTH sources count)
message(STATUS "${count} files include only their own folder and those below it")
