# Checks the built DLL with objdump: a 32-bit x86 Windows DLL that exports exactly the
# comms driver's entry points by plain name and needs no DLL beyond the system's.
#   cmake -DOBJDUMP=<objdump> -DDLL=<Shmcomms.dll> -P check-exports.cmake
execute_process(COMMAND ${OBJDUMP} -p ${DLL} OUTPUT_VARIABLE dump RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "objdump failed on ${DLL}")
endif()

if(NOT dump MATCHES "file format pei-i386")
  message(FATAL_ERROR "not a 32-bit x86 Windows image")
endif()

string(REGEX MATCH "\\[Ordinal/Name Pointer\\] Table\n([^\n]+\n)+" table "${dump}")
string(REGEX MATCHALL "\\[ *[0-9]+\\] [^\n]+" rows "${table}")
set(exports "")
foreach(row ${rows})
  string(REGEX REPLACE "^\\[ *[0-9]+\\] " "" name "${row}")
  list(APPEND exports "${name}")
endforeach()
list(SORT exports)
set(expected ChangePort CloseComms ConnectionType ErrorMessage InitialiseComms SelectPort SerialSend
             SetDelay SetEndCh SetStartCh StartRavEderidu)
if(NOT exports STREQUAL expected)
  message(FATAL_ERROR "exports: ${exports}\nexpected: ${expected}")
endif()

string(REGEX MATCHALL "DLL Name: [^\n]+" imports "${dump}")
foreach(import ${imports})
  string(TOLOWER "${import}" import)
  if(NOT import MATCHES "dll name: (kernel32|user32|shell32|msvcrt)\\.dll")
    message(FATAL_ERROR "needs a DLL that Windows does not bring: ${import}")
  endif()
endforeach()
message(STATUS "exports: ${exports}")
