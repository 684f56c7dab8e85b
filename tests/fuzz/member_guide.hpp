#pragma once

// Clang before 17 cannot deduce the template arguments of an aggregate, which
// `Member{"name", &Record::name}` needs; this guide does it for them. Forced
// into the fuzz build only while record_reader.hpp declares no guide itself.
#include "openrpc_client/record_reader.hpp"

namespace vorn::tanir {
template <class R, class T>
Member(std::string_view, T R::*) -> Member<R, T>;
}  // namespace vorn::tanir
