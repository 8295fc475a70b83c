# Run by cpack on the staged install tree, before it becomes the package (cmake/Packaging.cmake).
#   Debian package: the copyright file and a changelog in share/doc/ruririvuda, the man page and the
#   changelog gzip'd, the shared libraries not executable, as Debian has them.
#   Zip: the pkg-config files name their prefix from where they are (${pcfiledir}), as the folder may be
#   unpacked anywhere.
set(root ${CPACK_TEMPORARY_INSTALL_DIRECTORY})

if(CPACK_GENERATOR STREQUAL "DEB")
  set(usr ${root}${CPACK_PACKAGING_INSTALL_PREFIX})
  set(doc ${usr}/share/doc/ruririvuda)
  # file(COPY), not file(INSTALL): cpack stages through DESTDIR, which file(INSTALL) would add again.
  file(COPY ${CPACK_RURIRIVUDA_SOURCE_DIR}/cmake/debian/copyright DESTINATION ${doc}
    FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
  # A native package's changelog: this version's one entry, dated by SOURCE_DATE_EPOCH where it is set.
  string(TIMESTAMP date "%a, %d %b %Y %H:%M:%S +0000" UTC)
  file(WRITE ${doc}/changelog "${CPACK_PACKAGE_NAME} (${CPACK_PACKAGE_VERSION}) unstable; urgency=medium

  * Version ${CPACK_PACKAGE_VERSION}, packaged by cpack from the project's build.

 -- ${CPACK_PACKAGE_CONTACT}  ${date}
")
  file(GLOB pages ${usr}/share/man/man*/*.[1-9])
  foreach(file IN LISTS pages ITEMS ${doc}/changelog)
    execute_process(COMMAND gzip -9nf ${file} RESULT_VARIABLE failed)
    if(failed)
      message(FATAL_ERROR "gzip ${file} failed")
    endif()
  endforeach()
  file(GLOB_RECURSE libraries ${usr}/lib/*.so ${usr}/lib/*.so.*)
  foreach(library IN LISTS libraries)
    if(NOT IS_SYMLINK ${library})
      file(CHMOD ${library} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
    endif()
  endforeach()
elseif(CPACK_GENERATOR STREQUAL "ZIP")
  file(GLOB_RECURSE pcs ${root}/*.pc)
  foreach(pc IN LISTS pcs)
    get_filename_component(folder ${pc} DIRECTORY)
    file(RELATIVE_PATH below ${root} ${folder})
    string(REGEX REPLACE "[^/]+" ".." up "${below}")
    file(READ ${pc} text)
    string(REGEX REPLACE "(^|\n)prefix=[^\n]*" "\\1prefix=\${pcfiledir}/${up}" text "${text}")
    file(WRITE ${pc} "${text}")
  endforeach()
endif()
