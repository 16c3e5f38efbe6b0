#pragma once
// A dense two-dimensional table with explicit lower bounds, indexed (first, second) as the physics
// writes it: lambda_transition(from, to), output_unit_decay(level, channel). Rows are contiguous, so a
// loop over the second index walks memory in order.
#include <cstddef>
#include <cstdint>
#include <cmath>
#include <cstdlib>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

namespace isorates {

// Storage for the tables of numbers: taken zeroed from the system (calloc), and elements made
// without a value are left as they are, so a table filled with zeros is never written to. A large
// table then costs nothing for the rows a run never touches: the rate tables of one temperature
// are level x level in size, but only the rows of the long-lived levels are ever written.
template <typename T>
struct zeroed_allocator {
    using value_type = T;
    zeroed_allocator() = default;
    template <typename U>
    zeroed_allocator(const zeroed_allocator<U>&) {}
    T* allocate(std::size_t n) {
        void* p = std::calloc(n == 0 ? 1 : n, sizeof(T));
        if (p == nullptr) throw std::bad_alloc();
        return static_cast<T*>(p);
    }
    void deallocate(T* p, std::size_t) { std::free(p); }
    template <typename U>
    void construct(U* p) {
        ::new (static_cast<void*>(p)) U;  // default-initialised: the zero bytes stay
    }
    template <typename U, typename... Args>
    void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    template <typename U>
    bool operator==(const zeroed_allocator<U>&) const {
        return true;
    }
};

// Zero-valued arithmetic elements are all bits zero, which is what calloc gives.
template <typename T>
using table_storage = std::conditional_t<std::is_arithmetic_v<T>, std::vector<T, zeroed_allocator<T>>, std::vector<T>>;

template <typename T>
table_storage<T> make_table_storage(std::size_t count, const T& fill) {
    if constexpr (std::is_arithmetic_v<T>) {
        if (fill == T{} && !std::signbit(static_cast<double>(fill))) return table_storage<T>(count);
    }
    return table_storage<T>(count, fill);
}

template <typename T>
class table2d {
public:
    table2d() = default;
    table2d(int first_lo, int first_hi, int second_lo, int second_hi, const T& fill = T{})
        : first_lo_(first_lo),
          second_lo_(second_lo),
          rows_(first_hi >= first_lo ? first_hi - first_lo + 1 : 0),
          cols_(second_hi >= second_lo ? second_hi - second_lo + 1 : 0),
          lead_(rows_ > 0 && cols_ > 0 && second_lo > 0 ? static_cast<std::size_t>(second_lo) : 0),
          data_(
              make_table_storage<T>(lead_ + static_cast<std::size_t>(rows_) * static_cast<std::size_t>(cols_), fill)) {}

    T& operator()(int i, int j) { return data_[offset(i, j)]; }
    const T& operator()(int i, int j) const { return data_[offset(i, j)]; }

    // Start of row i, positioned so that row(i)[j] is element (i, j). The storage begins with
    // second_lo unused elements, so that this pointer lies inside it even for the first row. A
    // table without columns (a level scheme without decay channels) has no storage: its rows are
    // null and never indexed.
    T* row(int i) {
        return empty() ? nullptr : data_.data() + (offset(i, second_lo_) - static_cast<std::size_t>(second_lo_));
    }
    const T* row(int i) const {
        return empty() ? nullptr : data_.data() + (offset(i, second_lo_) - static_cast<std::size_t>(second_lo_));
    }

    void fill(const T& value) { std::fill(data_.begin() + static_cast<std::ptrdiff_t>(lead_), data_.end(), value); }
    int rows() const { return rows_; }
    int cols() const { return cols_; }
    bool empty() const { return rows_ == 0 || cols_ == 0; }

private:
    std::size_t offset(int i, int j) const {
        return lead_ + static_cast<std::size_t>(i - first_lo_) * static_cast<std::size_t>(cols_) +
               static_cast<std::size_t>(j - second_lo_);
    }
    int first_lo_ = 1, second_lo_ = 1, rows_ = 0, cols_ = 0;
    std::size_t lead_ = 0;
    table_storage<T> data_;
};

// A one-dimensional table indexed from a lower bound (levels 1..n, element symbols 0..200).
template <typename T>
class table1d {
public:
    table1d() = default;
    table1d(int lo, int hi, const T& fill = T{})
        : lo_(lo),
          size_(hi >= lo ? hi - lo + 1 : 0),
          lead_(size_ > 0 && lo > 0 ? static_cast<std::size_t>(lo) : 0),
          data_(make_table_storage<T>(lead_ + static_cast<std::size_t>(size_), fill)) {}
    T& operator()(int i) { return data_[lead_ + static_cast<std::size_t>(i - lo_)]; }
    const T& operator()(int i) const { return data_[lead_ + static_cast<std::size_t>(i - lo_)]; }
    // data()[i] is element i: the storage begins with lo unused elements, so that the pointer lies
    // inside it. An empty table gives null.
    T* data() { return size_ == 0 ? nullptr : data_.data() + (lead_ - static_cast<std::size_t>(lo_)); }
    const T* data() const { return size_ == 0 ? nullptr : data_.data() + (lead_ - static_cast<std::size_t>(lo_)); }
    int size() const { return size_; }
    void fill(const T& value) { std::fill(data_.begin() + static_cast<std::ptrdiff_t>(lead_), data_.end(), value); }

private:
    int lo_ = 1, size_ = 0;
    std::size_t lead_ = 0;
    table_storage<T> data_;
};

}  // namespace isorates
