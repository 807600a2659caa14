# Writes the header with the SHA-256 digests of the two WinTab library builds
# the installation ships, so the diagnose tool knows the files it must find:
# the same digests, in the same lower-case form, that make-installer.sh gives
# the installer, which records them for the libraries it places.
# Run at build time: cmake -DLIB32=... -DLIB64=... -DCOPY32=... -DCOPY64=... -DOUT=... -P movrel_digests.cmake
# A build that lacks one of them writes an empty digest, which never matches.
foreach(arch 32 64)
  set(digest${arch} "")
  if(EXISTS "${LIB${arch}}")
    file(SHA256 "${LIB${arch}}" digest${arch})
    # The program folder keeps each build under its own name, the source the
    # diagnose tool and the installer copy from.
    if(COPY${arch})
      file(COPY_FILE "${LIB${arch}}" "${COPY${arch}}" ONLY_IF_DIFFERENT)
    endif()
  endif()
endforeach()
string(CONCAT text "#pragma once\n// Generated at build time from the built WinTab libraries.\n"
         "namespace dgn {\n"
         "constexpr char kMovrel32Sha256[] = \"${digest32}\";\n"
         "constexpr char kMovrel64Sha256[] = \"${digest64}\";\n"
         "}  // namespace dgn\n")
set(old "")
if(EXISTS "${OUT}")
  file(READ "${OUT}" old)
endif()
# Unchanged digests leave the header untouched, so nothing recompiles.
if(NOT old STREQUAL text)
  file(WRITE "${OUT}" "${text}")
endif()
