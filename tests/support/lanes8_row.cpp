// The eight-lane row: the lane kernels over an array type whose operations are scalar ones.
#include "lanes8_row.h"

#include <cstddef>

namespace {
// Models a register of eight doubles as a plain array, with each operation a loop over its
// elements, so the type itself needs no vector instructions. The macro at the end takes this type,
// its constants and its static functions to define the kLanes8Kernels row under Isa::scalar.
struct Lanes8 {
    struct reg {
        double v[8];
    };
    static constexpr int lanes = 8;
    static constexpr int pair_groups = 8;
    static constexpr int single_groups = 12;
    static constexpr int code_vectors = 2;
    static constexpr int lag_group = 6;
    static constexpr int object_group = 12;
    static constexpr int tile_block = 4;
    static constexpr int dot_objects = 4;  // dots: 24 chains of objects times codes
    static constexpr int dot_codes = 6;
    static void transpose_block(const double* src, std::ptrdiff_t src_stride, double* dst,
                                std::ptrdiff_t dst_stride) {
        // Strides count doubles: dst[dst_stride + 2] comes from src[2 * src_stride + 1]. The
        // blocks must not overlap, since writing starts before all of src is read.
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c) dst[r * dst_stride + c] = src[c * src_stride + r];
    }
    static reg zero() { return broadcast(0.0); }
    static reg broadcast(double d) {
        reg r;
        for (double& e : r.v) e = d;
        return r;
    }
    // Needs eight readable doubles at p, with no alignment beyond a double's own.
    static reg load(const double* p) {
        reg r;
        for (int i = 0; i < 8; ++i) r.v[i] = p[i];
        return r;
    }
    static void store(double* p, reg a) {
        for (int i = 0; i < 8; ++i) p[i] = a.v[i];
    }
    // The operands are copies, so reusing a for the result leaves the caller's register unchanged.
    static reg add(reg a, reg b) {
        for (int i = 0; i < 8; ++i) a.v[i] = a.v[i] + b.v[i];
        return a;
    }
    static reg sub(reg a, reg b) {
        for (int i = 0; i < 8; ++i) a.v[i] = a.v[i] - b.v[i];
        return a;
    }
    static void keep_scalar(double&) {}
    static reg mul(reg a, reg b) {
        for (int i = 0; i < 8; ++i) a.v[i] = a.v[i] * b.v[i];
        return a;
    }
};
}  // namespace

#define KELVARA_LANES_TARGET
#include "kernel_lanes.h"
KELVARA_DEFINE_KERNEL_ROW(lanes8, Lanes8, kLanes8Kernels, Isa::scalar)
