// The engine's compiled part (WinPort builds it separately rather than header-only), with one
// change: its random generator. The engine draws every frame mask and every Sec-WebSocket-Key from
// the generator this file defines, and offers no setting for it; its own generator hands out each
// block of words sixteen times in a row, so masks would repeat every 16 frames and each key 16
// times. Ours takes every word from the operating system's secure random source.
#include "AsioConfig.h"
#include "SecureRandom.h"

#define BOOST_BEAST_SOURCE

#include <boost/beast/core/detail/config.hpp>

#if defined(BOOST_BEAST_HEADER_ONLY)
#error The engine must be built with BOOST_BEAST_SEPARATE_COMPILATION for its generator to be ours
#endif

#include <boost/beast/core/detail/base64.ipp>
#include <boost/beast/core/detail/impl/temporary_buffer.ipp>
#include <boost/beast/core/detail/sha1.ipp>
#include <boost/beast/core/impl/error.ipp>
#include <boost/beast/core/impl/file_posix.ipp>
#include <boost/beast/core/impl/file_stdio.ipp>
#include <boost/beast/core/impl/flat_static_buffer.ipp>
#include <boost/beast/core/impl/saved_handler.ipp>
#include <boost/beast/core/impl/static_buffer.ipp>
#include <boost/beast/core/impl/string.ipp>

#include <boost/beast/http/detail/basic_parser.ipp>
#include <boost/beast/http/detail/rfc7230.ipp>
#include <boost/beast/http/impl/basic_parser.ipp>
#include <boost/beast/http/impl/error.ipp>
#include <boost/beast/http/impl/field.ipp>
#include <boost/beast/http/impl/fields.ipp>
#include <boost/beast/http/impl/rfc7230.ipp>
#include <boost/beast/http/impl/status.ipp>
#include <boost/beast/http/impl/verb.ipp>

#include <boost/beast/websocket/detail/hybi13.ipp>
#include <boost/beast/websocket/detail/mask.ipp>
#include <boost/beast/websocket/detail/pmd_extension.ipp>
#include <boost/beast/websocket/detail/service.ipp>
#include <boost/beast/websocket/detail/utf8_checker.ipp>
#include <boost/beast/websocket/impl/error.ipp>

#include <boost/beast/zlib/detail/deflate_stream.ipp>
#include <boost/beast/zlib/detail/inflate_stream.ipp>
#include <boost/beast/zlib/impl/error.ipp>

#include <boost/beast/websocket/detail/prng.hpp>

namespace boost::beast::websocket::detail {

// A seed means nothing to a source that needs none; the engine's seeding call stays harmless.
std::uint32_t const* prng_seed(std::seed_seq*)
{
    static const std::uint32_t none[8] = {};
    return none;
}

// The same source whether the stream asks for its secure or its fast generator.
generator make_prng(bool)
{
    return &WinPort::WinHttp::SecureRandomWord;
}

} // namespace boost::beast::websocket::detail
