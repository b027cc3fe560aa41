# Installs the launcher entry with its Exec naming the installed program by
# its full path under the prefix of the installation being made: a
# package's /usr as much as the configured one. KWin lends its fake input
# and window management only to the program an entry names so (it neither
# searches PATH nor follows a bare name).
#
# Run by install(SCRIPT) after install(CODE) has set VARELO_DESKTOP_ENTRY
# (the entry's source), VARELO_DESKTOP_STAGING (a folder to write it in
# first), VARELO_BINDIR and VARELO_APPLICATIONS_DIR (relative to the
# prefix).
file(READ "${VARELO_DESKTOP_ENTRY}" entry)
string(REPLACE "\nExec=varelo\n" "\nExec=${CMAKE_INSTALL_PREFIX}/${VARELO_BINDIR}/varelo\n"
       entry "${entry}")
get_filename_component(name "${VARELO_DESKTOP_ENTRY}" NAME)
file(WRITE "${VARELO_DESKTOP_STAGING}/${name}" "${entry}")
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${VARELO_APPLICATIONS_DIR}" TYPE FILE
     FILES "${VARELO_DESKTOP_STAGING}/${name}")
