// Boost.URL's compiled part. Debian ships it as a Linux library only, so the Windows build compiles
// its sources here, inside the one module that parses URLs.
#include <boost/url/src.hpp>
