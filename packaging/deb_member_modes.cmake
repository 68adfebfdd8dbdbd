# Run by cpack once it has made the packages (CPACK_POST_BUILD_SCRIPTS): the members of a .deb
# (debian-binary, control.tar.gz, data.tar.gz) are files that cpack writes in its work folder
# and copies into the archive with their modes, which follow the umask of whoever runs cpack.
# Each member's mode is set to rw-r--r-- here, as Debian's own tools write it, so that the
# package is the same bytes under any umask. The member headers are text of fixed width (ar's
# format): the mode is the 8 characters at 40 of each 60-character header.
set(ultra_mode_field "100644  ")
foreach(package IN LISTS CPACK_PACKAGE_FILES)
  if(NOT package MATCHES "[.]deb$")
    continue()
  endif()
  set(ultra_mode_file ${package}.mode)
  file(WRITE ${ultra_mode_file} "${ultra_mode_field}")
  file(SIZE ${package} size)
  set(at 8)  # after "!<arch>\n"
  while(at LESS size)
    file(READ ${package} header OFFSET ${at} LIMIT 60)
    string(SUBSTRING "${header}" 40 8 mode)
    string(SUBSTRING "${header}" 48 10 member_size)
    string(STRIP "${member_size}" member_size)
    if(NOT member_size MATCHES "^[0-9]+$")
      message(FATAL_ERROR "${package}: not an ar archive at byte ${at}")
    endif()
    if(NOT mode STREQUAL ultra_mode_field)
      math(EXPR mode_at "${at} + 40")
      execute_process(COMMAND dd of=${package} bs=1 seek=${mode_at} count=8 conv=notrunc
                              status=none
                      INPUT_FILE ${ultra_mode_file} COMMAND_ERROR_IS_FATAL ANY)
    endif()
    math(EXPR at "${at} + 60 + ${member_size} + ${member_size} % 2")
  endwhile()
  file(REMOVE ${ultra_mode_file})
endforeach()
