// Boost.URL built from its header-only sources for the Windows build, which
// has no compiled Boost libraries.
#include <boost/url/src.hpp>
