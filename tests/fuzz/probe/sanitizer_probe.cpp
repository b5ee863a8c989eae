// Proves that the fuzz build turns an undefined-behaviour report into a
// failure with a kept reproducer: scripts/fuzz.sh feeds it "overflow" and
// expects the run to fail. Without -fno-sanitize-recover the report is
// printed and the run still passes.
#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size >= 8 && std::memcmp(data, "overflow", 8) == 0) {
        volatile int big = 2147483647;
        volatile int sum = big + static_cast<int>(size); // signed overflow
        (void)sum;
    }
    return 0;
}
