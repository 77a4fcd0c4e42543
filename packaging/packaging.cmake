# SPDX-License-Identifier: MIT
# What is installed beside the program, and the Debian package CPack makes of it all
# (./dev package). Included at the end of the top CMakeLists.txt.

# gzip -n keeps the name and time out of the header, so the same sources give the same package.
set(furlo_packaging_dir ${PROJECT_BINARY_DIR}/packaging)
function(furlo_gzipped source name)
  add_custom_command(OUTPUT ${furlo_packaging_dir}/${name}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${furlo_packaging_dir}/${name}
    COMMAND gzip -9nf ${furlo_packaging_dir}/${name}
    DEPENDS ${source} VERBATIM)
endfunction()
furlo_gzipped(${PROJECT_SOURCE_DIR}/man/furlomatic.1 furlomatic.1)
furlo_gzipped(${PROJECT_SOURCE_DIR}/packaging/changelog changelog)
add_custom_target(furlo_compressed_docs ALL DEPENDS
  ${furlo_packaging_dir}/furlomatic.1.gz ${furlo_packaging_dir}/changelog.gz)
# `./dev run` builds the program alone; what `cmake --install` copies comes with it.
add_dependencies(furlomatic furlo_compressed_docs)

# Stripped as Debian's own tools strip: the compiler's notes in .comment go too.
install(CODE "
  if(CMAKE_INSTALL_DO_STRIP)
    foreach(file ${CMAKE_INSTALL_BINDIR}/furlomatic ${furlo_modules_dir}/xlsx.so
                 ${furlo_modules_dir}/web.so)
      execute_process(COMMAND \"${CMAKE_STRIP}\" --remove-section=.comment
        \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/\${file}\"
        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
  endif()")
install(FILES ${furlo_packaging_dir}/furlomatic.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${PROJECT_SOURCE_DIR}/packaging/copyright ${furlo_packaging_dir}/changelog.gz
  DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES ${PROJECT_SOURCE_DIR}/packaging/furlomatic.bash-completion
  DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions RENAME furlomatic)
# From the desktop's menu: the program with its page, or the unfinished card taken up.
install(FILES ${PROJECT_SOURCE_DIR}/packaging/furlomatic.desktop
  DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${PROJECT_SOURCE_DIR}/src/web/page/icon.svg
  DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps RENAME furlomatic.svg)

if(FURLOMATIC_TESTS)
  add_executable(completion_tests ${PROJECT_SOURCE_DIR}/tests/packaging/completion_test.cpp)
  target_link_libraries(completion_tests PRIVATE GTest::gtest GTest::gtest_main)
  target_compile_definitions(completion_tests PRIVATE
    COMPLETION_SCRIPT="${PROJECT_SOURCE_DIR}/packaging/furlomatic.bash-completion")
  gtest_discover_tests(completion_tests DISCOVERY_TIMEOUT 30)
  # A copy of the sources built by `./dev run`: about a minute of one core.
  add_test(NAME InstallAfterRun
    COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/install_after_run ${PROJECT_SOURCE_DIR})
  set_tests_properties(InstallAfterRun PROPERTIES TIMEOUT 600)
  add_test(NAME ModulesApart COMMAND ${PROJECT_SOURCE_DIR}/tests/packaging/modules_apart
    $<TARGET_FILE:furlomatic> $<TARGET_FILE:furlo_web_module> $<TARGET_FILE:furlo_xlsx_module>)
endif()

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME furlomatic)
set(CPACK_PACKAGE_VENDOR "the Furlomatic developers")
set(CPACK_PACKAGE_CONTACT "Furlomatic developers <dev@furlomatic.example>")
set(CPACK_RESOURCE_FILE_LICENSE ${PROJECT_SOURCE_DIR}/LICENSE)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_PACKAGE_DIRECTORY ${PROJECT_BINARY_DIR})
set(CPACK_STRIP_FILES ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "handicap horse races at the terminal")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [=[
Furlomatic is an interactive program for handicapping horse races at a
text terminal. Working from the printed past performances of the horses in
a race, you answer its questions one horse at a time: a fixed interview on
current form, which qualifies the horse, leaves it undecided or dismisses
it; the Ability Points of each past race you choose to rate; and its Early
Speed Points.

At the end of each race the horses are listed in a results table, which
can be printed. The program ranks nothing and adds nothing up. Every
answer is kept in a journal as it is given, so that a mistyped answer can
be taken back and an interrupted card taken up again.]=])
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION misc)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# With FURLOMATIC_PRINTER unset and no /dev/lp0, reports go to the spooler's lp.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS cups-client)
# The computed Depends names what the program and its modules link, libxlsxwriter4 for xlsx.so.
# --web opens its page in the desktop's browser with xdg-open.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "xdg-utils")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
find_program(FURLO_DPKG dpkg)
if(FURLO_DPKG)
  execute_process(COMMAND ${FURLO_DPKG} --print-architecture
    OUTPUT_VARIABLE CPACK_DEBIAN_PACKAGE_ARCHITECTURE OUTPUT_STRIP_TRAILING_WHITESPACE)
endif()
include(CPack)
