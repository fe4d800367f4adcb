// Included before every core source in the WebAssembly build (see core/CMakeLists.txt).
// WebAssembly has no 64x64->128-bit multiply: Boost's cpp_int would emulate one per limb
// product. With 32-bit limbs each product is one native 64-bit multiply, which makes long
// amounts convert about 1.5 times faster. It must hold for every source alike, so that cpp_int
// has one layout in the whole module.
#pragma once
#ifdef __cplusplus
#include <boost/config.hpp>
#undef BOOST_HAS_INT128
#endif
