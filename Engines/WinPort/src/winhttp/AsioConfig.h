#pragma once
// Included before any Asio header by the sources that use Asio, so that all agree. Asio's fenced
// blocks pair handler hand-overs with thread fences, which ThreadSanitizer cannot follow (and GCC
// refuses to build under it); the scheduler's own locks already order those hand-overs, so the
// sanitizer build goes without the fences.
#if defined(__SANITIZE_THREAD__)
#define BOOST_ASIO_DISABLE_FENCED_BLOCK
#endif
