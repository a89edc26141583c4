// Boost.Asio and Boost.Beast compiled once for every target that links them, instead of inline in
// each unit that includes their headers.
#include <boost/asio/impl/src.hpp>
#include <boost/beast/src.hpp>
