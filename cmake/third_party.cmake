# The pinned C sources fetched by tools/setup.sh, compiled as C for both native and wasm builds.
set(TP "${DVRL_THIRD_PARTY}")

set(PQ "${TP}/pqclean/deps/PQClean")
file(GLOB PQ_MLDSA_SRC "${PQ}/crypto_sign/ml-dsa-87/clean/*.c")
add_library(tp_pqclean STATIC ${PQ_MLDSA_SRC} "${PQ}/common/fips202.c" "${PQ}/common/sha2.c")
target_include_directories(tp_pqclean SYSTEM PUBLIC "${PQ}/crypto_sign/ml-dsa-87/clean" "${PQ}/common")

set(A2 "${TP}/argon2/argon2")
set(A2_SRC "${A2}/src/argon2.c" "${A2}/src/core.c" "${A2}/src/encoding.c" "${A2}/src/blake2/blake2b.c")
if(EMSCRIPTEN)
  add_library(tp_argon2 STATIC ${A2_SRC} "${A2}/src/opt.c")
  target_compile_definitions(tp_argon2 PRIVATE ARGON2_NO_THREADS)
  target_compile_options(tp_argon2 PRIVATE -msimd128 -msse2 -mssse3)
else()
  add_library(tp_argon2 STATIC ${A2_SRC} "${A2}/src/opt.c" "${A2}/src/thread.c")
  # The native build of the optimised path; the reference path below is only for benchmarks.
  add_library(tp_argon2_ref STATIC ${A2_SRC} "${A2}/src/ref.c" "${A2}/src/thread.c")
  target_include_directories(tp_argon2_ref SYSTEM PUBLIC "${A2}/include")
endif()
target_include_directories(tp_argon2 SYSTEM PUBLIC "${A2}/include")

set(KC "${TP}/keccak/src/libkeccak-64")
add_library(tp_keccak STATIC "${KC}/KeccakSpongeWidth1600.c" "${KC}/KeccakP-1600-opt64.c")
target_include_directories(tp_keccak SYSTEM PUBLIC "${KC}")

set(BS "${TP}/bearssl")
add_library(tp_bearssl STATIC
  "${BS}/src/symcipher/aes_ct64.c" "${BS}/src/symcipher/aes_ct64_enc.c" "${BS}/src/symcipher/aes_ct64_dec.c"
  "${BS}/src/symcipher/aes_ct64_ctr.c" "${BS}/src/symcipher/aes_ct64_ctrcbc.c"
  "${BS}/src/hash/ghash_ctmul64.c" "${BS}/src/aead/gcm.c"
  "${BS}/src/codec/dec32le.c" "${BS}/src/codec/enc32le.c"
  "${BS}/src/codec/dec32be.c" "${BS}/src/codec/enc32be.c" "${BS}/src/codec/dec64le.c" "${BS}/src/codec/enc64le.c"
  "${BS}/src/codec/dec64be.c" "${BS}/src/codec/enc64be.c")
target_include_directories(tp_bearssl SYSTEM PUBLIC "${BS}/inc" PRIVATE "${BS}/src")

set(U8 "${TP}/utf8proc")
add_library(tp_utf8proc STATIC "${U8}/utf8proc.c")
target_compile_definitions(tp_utf8proc PUBLIC UTF8PROC_STATIC)
target_include_directories(tp_utf8proc SYSTEM PUBLIC "${U8}")

foreach(t tp_pqclean tp_argon2 tp_keccak tp_bearssl tp_utf8proc)
  set_target_properties(${t} PROPERTIES POSITION_INDEPENDENT_CODE ON C_STANDARD 11)
  target_compile_options(${t} PRIVATE -w)
endforeach()
if(TARGET tp_argon2_ref)
  set_target_properties(tp_argon2_ref PROPERTIES C_STANDARD 11)
  target_compile_options(tp_argon2_ref PRIVATE -w)
endif()

# Debian's header-only libraries reach em++ through a folder of symlinks, never -I/usr/include.
if(EMSCRIPTEN)
  set(DVRL_SYSINC "${CMAKE_BINARY_DIR}/sysinc")
  file(MAKE_DIRECTORY "${DVRL_SYSINC}")
  foreach(d nlohmann boost)
    if(NOT EXISTS "${DVRL_SYSINC}/${d}")
      file(CREATE_LINK "/usr/include/${d}" "${DVRL_SYSINC}/${d}" SYMBOLIC)
    endif()
  endforeach()
  add_library(tp_headers INTERFACE)
  target_include_directories(tp_headers SYSTEM INTERFACE "${DVRL_SYSINC}")
else()
  add_library(tp_headers INTERFACE)
endif()
