// libFuzzer target: every kernel row this CPU runs (and the eight-lane row) against the scalar
// row, bit for bit, on lengths, windows, weights, patterns and training settings read from the
// fuzzer's bytes. Drives the kernel, the assignment and the three trainers (through the host
// stand-in). Every array is allocated at exactly the length its function may read or write, so
// that AddressSanitizer stops any access past it; a mismatch prints the row, the array and the
// element, and aborts.
#include <cfloat>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <memory>

#include "assign.h"
#include "dispatch.h"
#include "host_standin.h"
#include "kelvara.h"
#include "lanes8_row.h"
#include "same_bits.h"
#include "trainers.h"

namespace {

namespace ks = kelvara::similarity;
namespace kt = kelvara::training;
using kelvara::testing_support::bits_of;
using kelvara::testing_support::same;

// What a value is for, which decides the values made once the fuzzer's bytes are used up.
enum class Kind {
    pattern,   // full mantissas over 60 binary orders of magnitude, either sign
    weight,    // full mantissas, magnitude below 2, either sign
    distance,  // multiples of 0.5 from 0 to 4: map distances and radii that sit on thresholds
    rate,      // full mantissas in (1/16, 1): learning rates and weights of the X distance
};

const double kSpecials[] = {
    std::numeric_limits<double>::quiet_NaN(),
    -std::numeric_limits<double>::quiet_NaN(),
    std::numeric_limits<double>::infinity(),
    -std::numeric_limits<double>::infinity(),
    0.0,
    -0.0,
    std::numeric_limits<double>::denorm_min(),
    -std::numeric_limits<double>::denorm_min(),
    2.2250738585072009e-308,  // the largest subnormal
    DBL_MIN,
    DBL_MAX,
    -DBL_MAX,
    1e300,
    -1e300,
    1e-300,
    0x1p512,                 // its square overflows
    0.5,                     // the mismatch threshold
    0.50000000000000011,
    1.1,  // the online schedule's bound
    1.0000000000000002,
    1e-5,  // the scale factor's bound
    -1.0,
};
constexpr int kSpecialCount = sizeof kSpecials / sizeof kSpecials[0];

// The fuzzer's bytes, front to back. Past their end, values come from a generator seeded by the
// input, so that a short input still fills whole patterns with values whose sums round.
class Input {
public:
    Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {
        state_ = 0x2545F4914F6CDD1DULL ^ size;
        for (std::size_t i = 0; i < size; ++i) state_ = (state_ ^ data[i]) * 0x100000001B3ULL;
    }

    bool exhausted() const { return at_ >= size_; }

    std::uint8_t byte() { return at_ < size_ ? data_[at_++] : 0; }

    // A number from low to high, from one byte (two when the range needs them).
    int count(int low, int high) {
        const unsigned range = static_cast<unsigned>(high - low + 1);
        unsigned raw = byte();
        if (range > 256) raw = raw << 8 | byte();
        return low + static_cast<int>(raw % range);
    }

    // One selector byte: a made value, an exact small value (ties, zeros, 0.5), a special
    // value, or any eight bytes as a double.
    double value(Kind kind) {
        if (exhausted()) return made(kind);
        const std::uint8_t selector = byte();
        if (selector < 96) return made(kind);
        if (selector < 160) return (static_cast<int>(selector) - 128) / 8.0;
        if (selector < 224) return kSpecials[(selector - 160) % kSpecialCount];
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i) bits = bits << 8 | byte();
        double v;
        std::memcpy(&v, &bits, sizeof v);
        return v;
    }

    // n values: one header byte says how: all made, all read, one read value everywhere, or made
    // values with a few read ones at positions counted from either end.
    void fill(double* p, std::ptrdiff_t n, Kind kind) {
        const int mode = byte() % 4;
        if (n <= 0) return;
        switch (mode) {
        case 0:
            for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = made(kind);
            break;
        case 1:
            for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = value(kind);
            break;
        case 2: {
            const double v = value(kind);
            for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = v;
            break;
        }
        default: {
            for (std::ptrdiff_t i = 0; i < n; ++i) p[i] = made(kind);
            for (int placed = byte() % 5; placed > 0; --placed) {
                const int where = byte();
                const std::ptrdiff_t offset = (where >> 1) % n;
                p[where & 1 ? n - 1 - offset : offset] = value(kind);
            }
        }
        }
    }

private:
    std::uint64_t next() {  // splitmix64
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }

    double made(Kind kind) {
        const std::uint64_t r = next();
        const double mantissa = 1.0 + static_cast<double>(r >> 12) * 0x1p-52;
        const bool negative = (r >> 11) & 1;
        switch (kind) {
        case Kind::pattern:
            return std::ldexp(negative ? -mantissa : mantissa, static_cast<int>(r % 61) - 30);
        case Kind::weight:
            return std::ldexp(negative ? -mantissa : mantissa, -static_cast<int>(r % 9));
        case Kind::distance:
            return static_cast<double>(r % 9) * 0.5;
        case Kind::rate:
        default:
            return std::ldexp(mantissa, -1 - static_cast<int>(r % 4));
        }
    }

    const std::uint8_t* data_;
    std::size_t size_;
    std::size_t at_ = 0;
    std::uint64_t state_;
};

// Exactly n elements on the heap (none for n <= 0, yet a distinct pointer), so that
// AddressSanitizer sees an access one past the end.
template <class T>
struct Exact {
    explicit Exact(std::ptrdiff_t n) : size(n > 0 ? n : 0), data(new T[size]) {}
    Exact(const Exact& other) : Exact(other.size) {
        for (std::ptrdiff_t i = 0; i < size; ++i) data[i] = other.data[i];
    }
    Exact& operator=(const Exact&) = delete;
    T* get() { return data.get(); }
    const T* get() const { return data.get(); }
    T& operator[](std::ptrdiff_t i) { return data[i]; }
    std::ptrdiff_t size;
    std::unique_ptr<T[]> data;
};
using Doubles = Exact<double>;

// The rows to check: the scalar reference first, then every wider row the CPU runs, then the
// eight-lane row, which runs the AVX-512 row's lane logic on any CPU.
struct Rows {
    const ks::KernelTable* rows[ks::kIsaCount + 1];
    int count;
};

Rows rows_to_check() {
    Rows r{{}, 0};
    const int widest = static_cast<int>(ks::widest_isa(ks::read_cpu_features()));
    for (int isa = 0; isa <= widest; ++isa)
        r.rows[r.count++] = &ks::kernels_for(static_cast<ks::Isa>(isa));
    r.rows[r.count++] = &ks::kLanes8Kernels;
    return r;
}

const Rows kRows = rows_to_check();

[[noreturn]] void mismatch(const char* row, const char* what, std::ptrdiff_t index, double got,
                           double expected) {
    std::fprintf(
        stderr,
        "row %s differs from the scalar row: %s[%td] = %a (0x%016llx), scalar %a (0x%016llx)\n",
        row, what, index, got, static_cast<unsigned long long>(bits_of(got)), expected,
        static_cast<unsigned long long>(bits_of(expected)));
    std::abort();
}

void check(const char* row, const char* what, const double* got, const double* expected,
           std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        if (!same(got[i], expected[i])) mismatch(row, what, i, got[i], expected[i]);
}

void check(const char* row, const char* what, double got, double expected) {
    if (!same(got, expected)) mismatch(row, what, 0, got, expected);
}

void check(const char* row, const char* what, const int* got, const int* expected,
           std::ptrdiff_t n) {
    for (std::ptrdiff_t i = 0; i < n; ++i)
        if (got[i] != expected[i]) mismatch(row, what, i, got[i], expected[i]);
}

void check(const char* row, const char* what, std::uint64_t got, std::uint64_t expected) {
    if (got != expected)
        mismatch(row, what, 0, static_cast<double>(got), static_cast<double>(expected));
}

// Lag weights for a window: exactly width entries when width >= 2, none otherwise (then they
// are not read at all).
Doubles read_weights(Input& in, int width) {
    Doubles weights(width >= 2 ? width : 0);
    in.fill(weights.get(), weights.size, Kind::weight);
    return weights;
}

// The kernel: S both ways, A, the multi-code sums and the code move. The wider rows get weights
// whose entry 0 is NaN, the scalar row the fuzzer's: entry 0 is never read.
void fuzz_kernel(Input& in) {
    const int npoints = in.count(-2, 200);
    const int width = in.count(-2, (npoints > 0 ? npoints : 0) + 12);
    const int ncodes = in.count(0, 40);  // blocks of 4, 8 and 16 codes and their remainders
    Doubles weights = read_weights(in, width);
    Doubles x(npoints), y(npoints), codes(static_cast<std::ptrdiff_t>(ncodes) * npoints);
    in.fill(x.get(), x.size, Kind::pattern);
    in.fill(y.get(), y.size, Kind::pattern);
    in.fill(codes.get(), codes.size, Kind::pattern);
    const double rate = in.value(Kind::rate);
    // The wider rows may also see x and the codes one double further on (then no longer on a
    // 16-byte boundary), their ends still where the allocations end.
    const int shift = in.byte() & 1;
    Doubles shifted_x(x.size + shift), shifted_codes(codes.size + shift);
    for (std::ptrdiff_t i = 0; i < x.size; ++i) shifted_x[i + shift] = x[i];
    for (std::ptrdiff_t i = 0; i < codes.size; ++i) shifted_codes[i + shift] = codes[i];
    const double* row_x = shifted_x.get() + shift;
    const double* row_codes = shifted_codes.get() + shift;
    Doubles poisoned(weights);
    if (poisoned.size > 0) poisoned[0] = std::numeric_limits<double>::quiet_NaN();

    const ks::KernelTable& reference = ks::kScalarKernels;
    const double* w = weights.get();
    const double forward = reference.crosscorr(x.get(), y.get(), npoints, w, width);
    const double backward = reference.crosscorr(y.get(), x.get(), npoints, w, width);
    const double norm = reference.autocorr(x.get(), npoints, w, width);
    Doubles sums(ncodes);
    reference.crosscorr_codes(x.get(), codes.get(), ncodes, npoints, w, width, sums.get());
    Doubles moved(y);
    reference.move_code(moved.get(), x.get(), npoints, rate);
    // The codes as objects against x as the code: the objects in the tile's lanes.
    Doubles object_sums(ncodes);
    reference.crosscorr_objects(x.get(), codes.get(), ncodes, npoints, w, width,
                                object_sums.get());

    // The exported functions take the row chosen at load time.
    check("exported", "wcc_crosscorr", wcc_crosscorr(x.get(), y.get(), npoints, w, width), forward);
    check("exported", "wcc_autocorr", wcc_autocorr(x.get(), npoints, w, width), norm);
    check("exported", "wcc_corr", wcc_corr(x.get(), y.get(), npoints),
          reference.crosscorr(x.get(), y.get(), npoints, w, 1));

    for (int r = 1; r < kRows.count; ++r) {
        const ks::KernelTable& row = *kRows.rows[r];
        const double* pw = poisoned.get();
        check(row.name, "crosscorr(x, y)", row.crosscorr(x.get(), y.get(), npoints, pw, width),
              forward);
        check(row.name, "crosscorr(y, x)", row.crosscorr(y.get(), x.get(), npoints, pw, width),
              backward);
        check(row.name, "autocorr", row.autocorr(x.get(), npoints, pw, width), norm);
        Doubles row_sums(ncodes);
        row.crosscorr_codes(row_x, row_codes, ncodes, npoints, pw, width, row_sums.get());
        check(row.name, "crosscorr_codes", row_sums.get(), sums.get(), ncodes);
        Doubles row_object_sums(ncodes);
        row.crosscorr_objects(row_x, row_codes, ncodes, npoints, pw, width, row_object_sums.get());
        check(row.name, "crosscorr_objects", row_object_sums.get(), object_sums.get(), ncodes);
        Doubles row_moved(y);
        row.move_code(row_moved.get(), x.get(), npoints, rate);
        check(row.name, "move_code", row_moved.get(), moved.get(), moved.size);
    }
}

// The assignment of every row (through the filter where it applies), and of wccassign, against
// the scalar row's without the filter.
void check_assignment(const Doubles& data, const Doubles& data_acors, const Doubles& codes,
                      const Doubles& code_acors, const Doubles& weights, int width, int nobj,
                      int npoints, int ncodes) {
    Exact<int> winners(nobj);
    Doubles best(nobj);
    ks::assign_without_filter(ks::kScalarKernels, data.get(), data_acors.get(), codes.get(),
                              code_acors.get(), width, weights.get(), winners.get(), best.get(),
                              nobj, npoints, ncodes);
    for (int r = 0; r <= kRows.count; ++r) {
        Exact<int> row_winners(nobj);
        Doubles row_best(nobj);
        const char* name;
        if (r < kRows.count) {
            const ks::KernelTable& row = *kRows.rows[r];
            name = row.name;
            ks::assign_to_codes(row, data.get(), data_acors.get(), codes.get(), code_acors.get(),
                                width, weights.get(), row_winners.get(), row_best.get(), nobj,
                                npoints, ncodes);
        } else {
            name = "exported";
            wccassign(data.get(), data_acors.get(), codes.get(), code_acors.get(), &width,
                      weights.get(), row_winners.get(), row_best.get(), &nobj, &npoints, &ncodes);
        }
        check(name, "winners", row_winners.get(), winners.get(), nobj);
        check(name, "best_wcc", row_best.get(), best.get(), nobj);
    }
}

// The norms and the assignment, with norms either computed or read (they are used as passed),
// and wccassign, which takes the row of this CPU.
void fuzz_assign(Input& in) {
    const int nobj = in.count(-1, 70);  // past one batch of objects: 32 at width 1, 64 beyond
    const int npoints = in.count(-2, 40);
    const int ncodes =
        in.byte() & 1 ? in.count(60, 70) : in.count(-1, 20);  // past one block of sums
    const int width = in.count(-2, (npoints > 0 ? npoints : 0) + 6);
    Doubles weights = read_weights(in, width);
    Doubles data(static_cast<std::ptrdiff_t>(nobj > 0 ? nobj : 0) * npoints);
    Doubles codes(static_cast<std::ptrdiff_t>(ncodes > 0 ? ncodes : 0) * npoints);
    in.fill(data.get(), data.size, Kind::pattern);
    in.fill(codes.get(), codes.size, Kind::pattern);
    const ks::KernelTable& reference = ks::kScalarKernels;
    Doubles data_acors(nobj), code_acors(ncodes);
    ks::norms_of(reference, data.get(), nobj, npoints, weights.get(), width, data_acors.get());
    ks::norms_of(reference, codes.get(), ncodes, npoints, weights.get(), width, code_acors.get());
    for (int r = 1; r < kRows.count; ++r) {
        const ks::KernelTable& row = *kRows.rows[r];
        Doubles norms(nobj);
        ks::norms_of(row, data.get(), nobj, npoints, weights.get(), width, norms.get());
        check(row.name, "norms_of", norms.get(), data_acors.get(), nobj);
    }
    if (in.byte() & 1) {
        in.fill(data_acors.get(), data_acors.size, Kind::pattern);
        in.fill(code_acors.get(), code_acors.size, Kind::pattern);
    }

    check_assignment(data, data_acors, codes, code_acors, weights, width, nobj, npoints, ncodes);
    // wcc()'s call: code 1 made equal to code 0 bit for bit (summed once), its norm negated.
    if (ncodes >= 2 && (in.byte() & 1)) {
        for (int m = 0; m < npoints; ++m) codes[npoints + m] = codes[m];
        code_acors[1] = -code_acors[0];
        check_assignment(data, data_acors, codes, code_acors, weights, width, nobj, npoints,
                         ncodes);
    }
    // Near ties for the filter: codes copied from earlier codes and moved by a few ulps at one
    // position, objects equal to a code or halfway between two; the norms computed again.
    const int ties = in.byte();
    if ((ties & 3) == 0 || ncodes < 2 || npoints < 1 || nobj < 1) return;
    for (int c = 1; c < ncodes && (ties & 1); ++c) {
        const int b = in.byte();
        if ((b & 3) == 0) continue;
        const int from = (b >> 2) % c;
        for (int m = 0; m < npoints; ++m) codes[c * npoints + m] = codes[from * npoints + m];
        double& moved = codes[c * npoints + in.count(0, npoints - 1)];
        for (int ulps = (b & 3) - 1; ulps > 0; --ulps)
            moved = std::nextafter(moved, b & 64 ? HUGE_VAL : -HUGE_VAL);
    }
    for (int i = 0; i < nobj && (ties & 2); ++i) {
        const int b = in.byte();
        const int a = (b >> 2) % ncodes, other = (a + 1) % ncodes;
        for (int m = 0; m < npoints && (b & 3); ++m)
            data[i * npoints + m] = b & 1 ? codes[a * npoints + m]
                                          : 0.5 * (codes[a * npoints + m] + codes[other * npoints + m]);
    }
    ks::norms_of(reference, data.get(), nobj, npoints, weights.get(), width, data_acors.get());
    ks::norms_of(reference, codes.get(), ncodes, npoints, weights.get(), width, code_acors.get());
    check_assignment(data, data_acors, codes, code_acors, weights, width, nobj, npoints, ncodes);
}

// A trainer's inputs, read once, and one row's outputs. Everything lives here, outside the
// frame that the host error jumps out of.
struct Training {
    int nobj, npx, npy, ncodes, niter, width;
    Doubles xdata, ydata, xcodes, ycodes, unitdist, weights;
    double alphas[2];
    double radius, xweight;
    std::uint64_t seed;
};

struct Outcome {
    Doubles xcodes, ycodes, data_acors, code_acors, changes, xdists, ydists;
    bool finished;
    char message[64];
    kelvara::standin::Counters host;
};

struct TrainingCall {
    const Training* t;
    Outcome* out;
    const ks::KernelTable* row;
    int trainer;  // 0 online, 1 XY-fused Euclidean, 2 XY-fused mismatch
    double margin_scale;  // the winner search's filter: 1.0 with it, -1.0 without
};

void run_trainer(void* context) {
    const TrainingCall& c = *static_cast<const TrainingCall*>(context);
    const Training& t = *c.t;
    Outcome& o = *c.out;
    if (c.trainer == 0)
        kt::train_with_margin(
            kt::online_run(*c.row, t.xdata.get(), o.xcodes.get(), t.unitdist.get(), t.alphas,
                           &t.radius, &t.width, t.weights.get(), o.data_acors.get(),
                           o.code_acors.get(), o.changes.get(), &t.nobj, &t.npx, &t.ncodes,
                           &t.niter),
            c.margin_scale);
    else
        kt::train_with_margin(
            kt::xyfused_run(
                *c.row, c.trainer == 1 ? kt::YDistance::euclidean : kt::YDistance::mismatch,
                t.xdata.get(), t.ydata.get(), o.xcodes.get(), o.ycodes.get(), t.unitdist.get(),
                t.alphas, &t.radius, &t.xweight, &t.width, t.weights.get(), o.data_acors.get(),
                o.code_acors.get(), o.changes.get(), o.xdists.get(), o.ydists.get(), &t.nobj,
                &t.npx, &t.npy, &t.ncodes, &t.niter),
            c.margin_scale);
}

std::ptrdiff_t cells(int count, int length) {
    return static_cast<std::ptrdiff_t>(count > 0 ? count : 0) * (length > 0 ? length : 0);
}

// The outputs start from the same made-up values for every row, so that what a run leaves
// untouched compares equal too.
Outcome run_row(const Training& t, const ks::KernelTable& row, int trainer, double margin_scale) {
    const int nchanges = trainer == 0 ? t.niter : 2 * t.niter;
    Outcome o{Doubles(t.xcodes),
              Doubles(trainer == 0 ? 0 : t.ycodes.size),
              Doubles(t.nobj),
              Doubles(t.ncodes),
              Doubles(t.niter > 0 ? nchanges : 0),
              Doubles(trainer == 0 ? 0 : t.ncodes),
              Doubles(trainer == 0 ? 0 : t.ncodes),
              false,
              "",
              {}};
    if (trainer != 0)
        for (std::ptrdiff_t i = 0; i < o.ycodes.size; ++i) o.ycodes[i] = t.ycodes.data[i];
    for (Doubles* d : {&o.data_acors, &o.code_acors, &o.changes, &o.xdists, &o.ydists})
        for (std::ptrdiff_t i = 0; i < d->size; ++i) (*d)[i] = -7.25 - static_cast<double>(i);
    TrainingCall call{&t, &o, &row, trainer, margin_scale};
    kelvara::standin::reset(t.seed);
    o.finished = kelvara::standin::call_catching_error(run_trainer, &call);
    std::snprintf(o.message, sizeof o.message, "%s",
                  o.finished ? "" : kelvara::standin::error_message());
    o.host = kelvara::standin::counters();
    return o;
}

void check_outcome(const char* row, const Outcome& got, const Outcome& expected) {
    if (got.finished != expected.finished || std::strcmp(got.message, expected.message) != 0) {
        std::fprintf(stderr, "row %s: run %s (\"%s\"), scalar row %s (\"%s\")\n", row,
                     got.finished ? "finished" : "failed", got.message,
                     expected.finished ? "finished" : "failed", expected.message);
        std::abort();
    }
    check(row, "draws", got.host.draws, expected.host.draws);
    check(row, "loads", got.host.loads, expected.host.loads);
    check(row, "saves", got.host.saves, expected.host.saves);
    check(row, "flushes", got.host.flushes, expected.host.flushes);
    check(row, "printed", got.host.printed, expected.host.printed);
    check(row, "xcodes", got.xcodes.get(), expected.xcodes.get(), got.xcodes.size);
    check(row, "ycodes", got.ycodes.get(), expected.ycodes.get(), got.ycodes.size);
    check(row, "data_acors", got.data_acors.get(), expected.data_acors.get(), got.data_acors.size);
    check(row, "code_acors", got.code_acors.get(), expected.code_acors.get(), got.code_acors.size);
    check(row, "changes", got.changes.get(), expected.changes.get(), got.changes.size);
    check(row, "xdists", got.xdists.get(), expected.xdists.get(), got.xdists.size);
    check(row, "ydists", got.ydists.get(), expected.ydists.get(), got.ydists.size);
}

// A small map, so that a run takes well under a millisecond: up to 8 objects, 12 codes (or
// just past one block of 64 sums), 4 passes.
void fuzz_trainer(Input& in, int trainer) {
    const int nobj = in.count(-1, 8);
    const int npx = in.count(-1, 24);
    const int npy = trainer == 0 ? 0 : in.count(-1, 6);
    const int ncodes = in.byte() % 16 == 15 ? in.count(63, 66) : in.count(-1, 12);
    const int niter = in.count(-1, 4);
    const int width = in.count(-2, (npx > 0 ? npx : 0) + 4);
    Training t{nobj,
               npx,
               npy,
               ncodes,
               niter,
               width,
               Doubles(cells(nobj, npx)),
               Doubles(cells(nobj, npy)),
               Doubles(cells(ncodes, npx)),
               Doubles(cells(ncodes, npy)),
               Doubles(cells(ncodes, ncodes)),
               Doubles(width >= 2 ? width : 0),
               {0.0, 0.0},
               0.0,
               0.0,
               0};
    in.fill(t.weights.get(), t.weights.size, Kind::weight);
    in.fill(t.xdata.get(), t.xdata.size, Kind::pattern);
    in.fill(t.ydata.get(), t.ydata.size, Kind::pattern);
    in.fill(t.unitdist.get(), t.unitdist.size, Kind::distance);
    t.alphas[0] = in.value(Kind::rate);
    t.alphas[1] = in.value(Kind::rate);
    t.radius = in.value(Kind::distance);
    t.xweight = in.value(Kind::rate);
    t.seed = in.byte();
    // Codes start as objects (taken round again), or from the bytes.
    if (in.byte() & 1 || nobj <= 0) {
        in.fill(t.xcodes.get(), t.xcodes.size, Kind::pattern);
        in.fill(t.ycodes.get(), t.ycodes.size, Kind::pattern);
    } else {
        for (std::ptrdiff_t i = 0; i < t.xcodes.size; ++i) t.xcodes[i] = t.xdata[i % t.xdata.size];
        for (std::ptrdiff_t i = 0; i < t.ycodes.size; ++i) t.ycodes[i] = t.ydata[i % t.ydata.size];
    }

    const Outcome expected = run_row(t, ks::kScalarKernels, trainer, -1.0);
    if (!expected.finished && std::strcmp(expected.message, "No nearest neighbour found...") != 0) {
        std::fprintf(stderr, "unexpected host error: \"%s\"\n", expected.message);
        std::abort();
    }
    for (int r = 0; r < kRows.count; ++r)
        check_outcome(kRows.rows[r]->name, run_row(t, *kRows.rows[r], trainer, 1.0), expected);
}

}  // namespace

// First byte: the driver. The rest: the driver's sizes, settings and values, in the order it
// reads them.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    Input in(data, size);
    const int driver = in.byte() % 5;
    if (driver == 0)
        fuzz_kernel(in);
    else if (driver == 1)
        fuzz_assign(in);
    else
        fuzz_trainer(in, driver - 2);
    return 0;
}
