// A row this processor family does not have: its name exists, holding the scalar functions.
// widest_isa never chooses it.
#ifndef KELVARA_SIMILARITY_KERNEL_ROW_ABSENT_H
#define KELVARA_SIMILARITY_KERNEL_ROW_ABSENT_H

#include "dispatch.h"
#include "kernel.h"

// Defines a KernelTable under the given name in kelvara::similarity, filled with scalar functions
// and tagged Isa::scalar, so references to that name still link where the instruction set does not
// exist. The extern matters: a const object at namespace scope otherwise has internal linkage,
// invisible to other translation units. Entries are matched by position, so their order must
// follow KernelTable's fields. Expand it at global scope, since it opens the namespaces itself.
#define KELVARA_ABSENT_KERNEL_ROW(kTable)                                                         \
    namespace kelvara {                                                                           \
    namespace similarity {                                                                        \
    extern const KernelTable kTable = {Isa::scalar,          "scalar",                            \
                                       crosscorr_scalar,     autocorr_scalar,                     \
                                       crosscorr_codes_scalar, move_code_scalar,                  \
                                       corr_objects_codes_scalar, crosscorr_objects_scalar,       \
                                       autocorr_many_scalar, banded_product_scalar,               \
                                       fast_dots_scalar,                                          \
                                       1,                    1};                                  \
    }                                                                                             \
    }

#endif
