# `cpack` in a build folder packages what `cmake --install` puts: a Debian package (ruririvuda_VERSION_ARCH.deb,
# installed under /usr) in a Linux build, a zip (ruririvuda-VERSION-win32.zip, one folder that holds the
# install tree) in the Windows cross build. cmake/PackageTree.cmake then gives the staged tree what each
# kind of package wants beyond the install tree.
set(RURIRIVUDA_PACKAGE_MAINTAINER "RURirivuda developers <ruririvuda@example.org>" CACHE STRING
  "The packages' maintainer: a name and a mail address")

set(CPACK_PACKAGE_NAME ruririvuda)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${RURIRIVUDA_PACKAGE_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "security services: ciphers, digests, compression and signatures")
set(CPACK_PACKAGE_DESCRIPTION "\
RURirivuda offers AES, Blowfish, MD5, SHA-1, CRC-32, DSA signatures, zlib and
LZO compression, Base64, bill-data decoding and URL tokens in their stored
layouts. This package holds the module that hosts load at run time
(libRURirivuda.so), the C library (libRURirivudaC.so.1) with its header, CMake
package (find_package(RURirivuda)) and pkg-config files, the public C++ header,
and the command-line tool ruririvuda with its man page.")
set(CPACK_STRIP_FILES ON)
set(CPACK_PRE_BUILD_SCRIPTS ${CMAKE_CURRENT_LIST_DIR}/PackageTree.cmake)
set(CPACK_RURIRIVUDA_SOURCE_DIR ${PROJECT_SOURCE_DIR})

if(WIN32)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_PACKAGE_FILE_NAME ruririvuda-${PROJECT_VERSION}-win32)
else()
  set(CPACK_GENERATOR DEB)
  # Staged through DESTDIR with the prefix /usr, so the pkg-config files say prefix=/usr.
  set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
  set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
  set(CPACK_DEBIAN_PACKAGE_SECTION libs)
  set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
  # Depends: from the binaries' own needs (dpkg-shlibdeps); shlibs: what libRURirivudaC.so.1 gives.
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS ON)
  set(CPACK_DEBIAN_PACKAGE_GENERATE_SHLIBS_POLICY ">=")
  set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/debian/triggers)
  set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
endif()

include(CPack)
