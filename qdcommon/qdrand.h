#ifndef QD_QDRAND_H
#define QD_QDRAND_H

#include <cstdint>

// Program-wide pseudo-random numbers from one generator, seeded once at
// start-up; safe to call from any thread.

// [0, 2147483646].
int32_t qd_rand();
// [0, val - 1] for val > 0, [val + 1, 0] for val < 0, 0 for 0.
int32_t qd_rand(int32_t val);
// [0, 1).
float qd_frand();
// [0, val) for val > 0, (val, 0] for val < 0, 0 for 0.
float qd_frand(float val);

#endif
