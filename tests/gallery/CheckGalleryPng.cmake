# cmake -DGALLERY=<practyx_gallery> -DOUT=<folder> -P CheckGalleryPng.cmake
file(MAKE_DIRECTORY "${OUT}")

# Width and height from a PNG's header chunk.
function(png_size file out_w out_h)
  file(READ "${file}" header LIMIT 24 HEX)
  string(SUBSTRING "${header}" 0 16 signature)
  if(NOT signature STREQUAL "89504e470d0a1a0a")
    message(FATAL_ERROR "${file} is not a PNG")
  endif()
  string(SUBSTRING "${header}" 32 8 w)
  string(SUBSTRING "${header}" 40 8 h)
  math(EXPR w "0x${w}")
  math(EXPR h "0x${h}")
  set(${out_w} ${w} PARENT_SCOPE)
  set(${out_h} ${h} PARENT_SCOPE)
endfunction()

# run(<name> <ratio> <env...> -- <args...>): writes <name>.png, checks its size.
function(run name ratio)
  cmake_parse_arguments(ARG "" "" "ENV;ARGS" ${ARGN})
  set(png "${OUT}/${name}.png")
  file(REMOVE "${png}")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env QT_QPA_PLATFORM=offscreen ${ARG_ENV}
                          "${GALLERY}" --png "${png}" ${ARG_ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE printed ERROR_VARIABLE errors
                  OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT status EQUAL 0 OR NOT EXISTS "${png}")
    message(FATAL_ERROR "${name}: the gallery failed (${status}): ${errors}")
  endif()
  if(NOT printed MATCHES "^([0-9]+)x([0-9]+)$")
    message(FATAL_ERROR "${name}: the gallery printed '${printed}', not its logical size")
  endif()
  set(lw ${CMAKE_MATCH_1})
  set(lh ${CMAKE_MATCH_2})
  png_size("${png}" w h)
  math(EXPR ew "${lw} * ${ratio}")
  math(EXPR eh "${lh} * ${ratio}")
  if(NOT w EQUAL ew OR NOT h EQUAL eh)
    message(FATAL_ERROR "${name}: PNG is ${w}x${h}, expected ${ew}x${eh} (${lw}x${lh} at ratio ${ratio})")
  endif()
  if(lw LESS 200 OR lh LESS 200)
    message(FATAL_ERROR "${name}: the gallery is only ${lw}x${lh}")
  endif()
  message(STATUS "${name}: ${w}x${h}")
  set(${name}_logical "${lw}x${lh}" PARENT_SCOPE)
endfunction()

run(ratio1 1 ARGS --ratio 1)
run(ratio2 2 ARGS --ratio 2)
run(scale2 2 ENV QT_SCALE_FACTOR=2)
run(light 1 ARGS --appearance light)
run(dark 1 ARGS --appearance dark)

if(NOT ratio1_logical STREQUAL ratio2_logical OR NOT ratio1_logical STREQUAL scale2_logical)
  message(FATAL_ERROR "logical sizes differ: ratio 1 ${ratio1_logical}, ratio 2 ${ratio2_logical}, "
                      "QT_SCALE_FACTOR=2 ${scale2_logical}")
endif()
