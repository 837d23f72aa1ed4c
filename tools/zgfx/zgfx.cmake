# zgfx_asset(OUTPUT file KIND fpg|map|pal|fnt [ARGS arg...] [DEPENDS file...])
#
# Makes one graphic file at build time with zgfx (the one built in this tree,
# or the installed one when the zot32run package was found):
#   zgfx KIND OUTPUT ARGS...
# The images named in ARGS (CODE=IMAGE@X,Y for fpg, the image or grid of
# map, pal and fnt) and the files after --palette and --list are added as
# dependencies; images named only inside a list file go in DEPENDS. Give
# absolute paths: the command runs in the current binary directory.
# The OUTPUT can then be listed in the DEPENDS of a custom target, e.g.
#   zgfx_asset(OUTPUT ${CMAKE_CURRENT_BINARY_DIR}/hero.fpg KIND fpg
#              ARGS 1=${CMAKE_CURRENT_BINARY_DIR}/hero.png@8,15)
#   add_custom_target(assets ALL DEPENDS ${CMAKE_CURRENT_BINARY_DIR}/hero.fpg)
function(zgfx_asset)
  cmake_parse_arguments(Z "" "OUTPUT;KIND" "ARGS;DEPENDS" ${ARGN})
  if(NOT Z_OUTPUT OR NOT Z_KIND)
    message(FATAL_ERROR "zgfx_asset: OUTPUT and KIND are required")
  endif()
  if(TARGET zgfx_cli)
    set(zgfx zgfx_cli)
    set(deps zgfx_cli ${Z_DEPENDS})
  else()
    set(zgfx zot32run::zgfx)
    set(deps $<TARGET_FILE:zot32run::zgfx> ${Z_DEPENDS})
  endif()
  set(option "")
  foreach(arg IN LISTS Z_ARGS)
    if(option)
      if(option STREQUAL "--palette" OR option STREQUAL "--list")
        list(APPEND deps ${arg})
      endif()
      set(option "")
    elseif(arg MATCHES "^--")
      set(option ${arg})
    else()
      # CODE=IMAGE@X,Y... "NAME" or IMAGE@X,Y...: the image alone.
      string(REGEX REPLACE "[ \t].*$" "" image "${arg}")
      string(REGEX REPLACE "^-?[0-9]+=" "" image "${image}")
      string(REGEX REPLACE "(@-?[0-9]+,-?[0-9]+)+$" "" image "${image}")
      list(APPEND deps ${image})
    endif()
  endforeach()
  add_custom_command(
    OUTPUT ${Z_OUTPUT}
    COMMAND ${zgfx} ${Z_KIND} ${Z_OUTPUT} ${Z_ARGS}
    DEPENDS ${deps}
    COMMENT "zgfx ${Z_KIND} ${Z_OUTPUT}"
    VERBATIM)
endfunction()
