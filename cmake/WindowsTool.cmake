# The nyxweb tool in the Windows build. Its process and terminal code has a Windows side of its own
# (tools/nyxweb/Terminal_win.cpp: binary standard output, UTF-8 arguments from the wide command line,
# console echo, Ctrl-C through the console's control handler); CommandLineToArgvW is in shell32.
target_link_libraries(nyxweb PRIVATE shell32)
