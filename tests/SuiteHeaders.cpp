// The source of nyx_suite_headers, the suite that builds the precompiled header every test suite
// shares (tests/CMakeLists.txt). It holds no tests.
