#pragma once
// A BLAS loaded at run time (dlopen, by the SONAME the build found), for the all-paths solver's
// trailing updates; without one, or where it cannot be loaded, every function pointer is null and
// the solver's own portable kernel does the work, with results within the same tolerance.
#include <cstddef>

namespace isorates {

// The Fortran interface every BLAS has (LP64 integers), with the hidden lengths of the character
// arguments that gfortran-built libraries expect.
using dgemm_function = void (*)(const char* transa, const char* transb, const int* m, const int* n, const int* k,
                                const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                                const double* beta, double* c, const int* ldc, std::size_t transa_length,
                                std::size_t transb_length);
using dtrsm_function = void (*)(const char* side, const char* uplo, const char* transa, const char* diag, const int* m,
                                const int* n, const double* alpha, const double* a, const int* lda, double* b,
                                const int* ldb, std::size_t side_length, std::size_t uplo_length,
                                std::size_t transa_length, std::size_t diag_length);

using dsyrk_function = void (*)(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
                                const double* a, const int* lda, const double* beta, double* c, const int* ldc,
                                std::size_t uplo_length, std::size_t trans_length);

struct blas_functions {
    dgemm_function dgemm = nullptr;
    dtrsm_function dtrsm = nullptr;
    dsyrk_function dsyrk = nullptr;
};

// The BLAS found when the program was built, loaded on first use (only runs with --all-paths
// need it), or nothing.
const blas_functions& blas();

// Whether the program was built to load a BLAS at all.
bool blas_built_in();

}  // namespace isorates
