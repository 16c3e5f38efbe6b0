#include "platform/blas.hpp"

#include <mutex>

#if defined(ISORATES_BLAS_PATH)
#include <dlfcn.h>

#include <cstdlib>
#endif

namespace isorates {

namespace {

// A sequential OpenBLAS shares its work buffers between callers unless it was built with locking,
// which cannot be asked: two temperature workers calling it at once then corrupt each other's
// products, now and then (seen as rates wrong by tens of orders of magnitude at a few
// temperatures). Such a library is called by one thread at a time, which costs the parallel
// speed; the threaded build (held to one thread per caller) and BLIS lock for themselves and are
// the ones to install. The library is one per process, and so is its lock.
struct serialised_blas {
    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static inline dgemm_function dgemm = nullptr;
    static inline dtrsm_function dtrsm = nullptr;
    static inline dsyrk_function dsyrk = nullptr;
    static void call_dgemm(const char* ta, const char* tb, const int* m, const int* n, const int* k,
                           const double* alpha, const double* a, const int* lda, const double* b, const int* ldb,
                           const double* beta, double* c, const int* ldc, std::size_t la, std::size_t lb) {
        std::lock_guard<std::mutex> guard(lock());
        dgemm(ta, tb, m, n, k, alpha, a, lda, b, ldb, beta, c, ldc, la, lb);
    }
    static void call_dtrsm(const char* side, const char* uplo, const char* ta, const char* diag, const int* m,
                           const int* n, const double* alpha, const double* a, const int* lda, double* b,
                           const int* ldb, std::size_t l1, std::size_t l2, std::size_t l3, std::size_t l4) {
        std::lock_guard<std::mutex> guard(lock());
        dtrsm(side, uplo, ta, diag, m, n, alpha, a, lda, b, ldb, l1, l2, l3, l4);
    }
    static void call_dsyrk(const char* uplo, const char* trans, const int* n, const int* k, const double* alpha,
                           const double* a, const int* lda, const double* beta, double* c, const int* ldc,
                           std::size_t l1, std::size_t l2) {
        std::lock_guard<std::mutex> guard(lock());
        dsyrk(uplo, trans, n, k, alpha, a, lda, beta, c, ldc, l1, l2);
    }
};

}  // namespace

// The temperature loop runs one worker per core already; a threaded BLAS would put more threads on
// the same cores, so it is held to one thread per caller.
const blas_functions& blas() {
    static const blas_functions functions = [] {
        blas_functions loaded;
#if defined(ISORATES_BLAS_PATH)
        // OpenBLAS starts its thread pool when it is loaded, before it can be told to keep to one
        // thread: where the system grants no further threads (an address-space limit smaller than
        // the stack of one) that start ends the process. Held to one thread anyway, it is told so
        // before it loads, and then starts none (unless the environment already says otherwise).
        ::setenv("OPENBLAS_NUM_THREADS", "1", 0);
        ::setenv("BLIS_NUM_THREADS", "1", 0);
        void* library = nullptr;
        if (ISORATES_BLAS_SONAME[0] != '\0') library = dlopen(ISORATES_BLAS_SONAME, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) library = dlopen(ISORATES_BLAS_PATH, RTLD_NOW | RTLD_LOCAL);
        if (library == nullptr) return loaded;
        const auto dgemm = reinterpret_cast<dgemm_function>(dlsym(library, "dgemm_"));
        const auto dtrsm = reinterpret_cast<dtrsm_function>(dlsym(library, "dtrsm_"));
        const auto dsyrk = reinterpret_cast<dsyrk_function>(dlsym(library, "dsyrk_"));
        if (dgemm == nullptr || dtrsm == nullptr || dsyrk == nullptr) return loaded;
        if (const auto set = reinterpret_cast<void (*)(int)>(dlsym(library, "openblas_set_num_threads"))) set(1);
        if (const auto set = reinterpret_cast<void (*)(long)>(dlsym(library, "bli_thread_set_num_threads"))) set(1);
        loaded.dgemm = dgemm;
        loaded.dtrsm = dtrsm;
        loaded.dsyrk = dsyrk;
        // openblas_get_parallel: 0 for a sequential build.
        const auto parallel = reinterpret_cast<int (*)()>(dlsym(library, "openblas_get_parallel"));
        if (parallel != nullptr && parallel() == 0) {
            serialised_blas::dgemm = dgemm;
            serialised_blas::dtrsm = dtrsm;
            serialised_blas::dsyrk = dsyrk;
            loaded.dgemm = &serialised_blas::call_dgemm;
            loaded.dtrsm = &serialised_blas::call_dtrsm;
            loaded.dsyrk = &serialised_blas::call_dsyrk;
        }
#endif
        return loaded;
    }();
    return functions;
}

bool blas_built_in() {
#if defined(ISORATES_BLAS_PATH)
    return true;
#else
    return false;
#endif
}

}  // namespace isorates
