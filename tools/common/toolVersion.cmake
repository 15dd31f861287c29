# Writes OUT, the definitions of toolVersion.h, from VERSION and the git
# revision of SOURCE_DIR ("-dirty" when tracked files have changed). Run at
# every build; the file is rewritten only when its text changes, so that
# nothing is relinked otherwise.
set(revision "")
find_program(GIT git)
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} rev-parse --short HEAD
                  OUTPUT_VARIABLE revision OUTPUT_STRIP_TRAILING_WHITESPACE
                  RESULT_VARIABLE failed ERROR_QUIET)
  if(failed)
    set(revision "")
  else()
    execute_process(COMMAND ${GIT} -C ${SOURCE_DIR} status --porcelain --untracked-files=no
                    OUTPUT_VARIABLE changes ERROR_QUIET)
    if(NOT changes STREQUAL "")
      string(APPEND revision "-dirty")
    endif()
  endif()
endif()
set(text "// Written by the build from toolVersion.cmake.\n#include \"toolVersion.h\"\n\nconst char toolProjectVersion[] = \"${VERSION}\";\nconst char toolGitRevision[] = \"${revision}\";\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
