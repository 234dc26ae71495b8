# WinPort in the Windows build: only the MFC subset, which is written on the Win32 functions and so
# runs on the real ones here. Its headers (afx*.h) are reached through a folder of forwarding headers,
# so that WinPort's own windows.h, wininet.h, winhttp.h and objidl.h stay off the include path and
# the mingw-w64 ones are used. The subset's socket start-up (SocketInit.cpp) has a Windows
# counterpart (SocketInit_win.cpp, on Winsock).
file(GLOB nyx_mfc_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/mfc/*.cpp)
list(FILTER nyx_mfc_sources EXCLUDE REGEX "/SocketInit\\.cpp$")

set(nyx_mfc_headers ${CMAKE_BINARY_DIR}/winport-mfc/include)
foreach(header afx.h afxwin.h afxinet.h afxsock.h)
  file(CONFIGURE OUTPUT ${nyx_mfc_headers}/${header}
    CONTENT "#pragma once\n#include \"${CMAKE_CURRENT_SOURCE_DIR}/include/${header}\"\n")
endforeach()

# Compiled once, as on POSIX: the DLL is made of the objects, and the other components compile
# against the object library's interface.
add_library(WinPortObjects OBJECT ${nyx_mfc_sources})
target_include_directories(WinPortObjects PUBLIC ${nyx_mfc_headers})
target_link_libraries(WinPortObjects PUBLIC Threads::Threads wininet winhttp ws2_32 ole32 uuid)

add_library(WinPort SHARED $<TARGET_OBJECTS:WinPortObjects>)
add_library(NyxWeb::WinPort ALIAS WinPort)
target_include_directories(WinPort PUBLIC $<BUILD_INTERFACE:${nyx_mfc_headers}>)
target_link_libraries(WinPort PUBLIC Threads::Threads wininet winhttp ws2_32 ole32 uuid)
