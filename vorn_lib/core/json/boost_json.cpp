// Boost.JSON's parser, compiled once for the whole program.
#include <boost/json/src.hpp>
