#pragma once
// Export macro of the library: everything public is marked NYXWEB_API; all else stays hidden.
#if defined(_WIN32)
#if defined(NYXWEB_EXPORTS)
#define NYXWEB_API __declspec(dllexport)
#else
#define NYXWEB_API __declspec(dllimport)
#endif
#else
#define NYXWEB_API __attribute__((visibility("default")))
#endif
