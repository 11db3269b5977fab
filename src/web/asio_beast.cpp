// Asio and Beast compiled once for the whole program (their separate-compilation mode, switched
// on for every file in CMakeLists.txt): the files that use them compile only their own templates.
#include <boost/asio/impl/src.hpp>
#include <boost/asio/ssl/impl/src.hpp>
#include <boost/beast/src.hpp>
