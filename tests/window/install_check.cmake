# Installs the build into a scratch prefix and checks that both programs, the desktop entry and
# the icon arrive. Run by ctest: cmake -DBUILD=<build folder> -P install_check.cmake
set(prefix ${BUILD}/install-check)
file(REMOVE_RECURSE ${prefix})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${prefix} RESULT_VARIABLE result
                OUTPUT_QUIET)
if(NOT result EQUAL 0)
  message(FATAL_ERROR "cmake --install failed: ${result}")
endif()
foreach(file bin/ostrivel5to6 bin/ostrivel5to6-cli share/applications/ostrivel5to6.desktop
             share/icons/hicolor/scalable/apps/ostrivel5to6.svg)
  if(NOT EXISTS ${prefix}/${file})
    message(FATAL_ERROR "not installed: ${file}")
  endif()
endforeach()
file(READ ${prefix}/share/applications/ostrivel5to6.desktop entry)
foreach(line "Exec=ostrivel5to6" "Icon=ostrivel5to6" "Type=Application")
  string(FIND "${entry}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the desktop entry lacks ${line}")
  endif()
endforeach()
file(REMOVE_RECURSE ${prefix})
