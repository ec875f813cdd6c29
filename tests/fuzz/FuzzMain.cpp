// The libFuzzer entry point of one target, chosen at build time
// (QDB_FUZZ_TARGET names the target function). A failed check aborts, so
// libFuzzer keeps the input that caused it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "tests/fuzz/FuzzTargets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  try {
    qdb::fuzz::QDB_FUZZ_TARGET(std::string_view(reinterpret_cast<const char*>(data), size));
  } catch (const qdb::fuzz::FuzzFailure& failure) {
    std::fprintf(stderr, "qdb fuzz check failed: %s\n", failure.what());
    std::abort();
  }
  return 0;
}
