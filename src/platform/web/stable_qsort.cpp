// qsort for libimagequant in the page's module: a stable merge sort, as glibc's qsort is.
//
// libimagequant sorts colours whose keys tie (by popularity, by variance, by distance). glibc
// sorts them with a merge sort, which keeps tied elements in their order; emscripten's C library
// sorts with smoothsort, which does not. The page must quantise a picture exactly as the native
// tool does, so the page's libimagequant is built with its qsort named intro_stable_qsort, and
// any stable sort gives the order glibc's does.
#include <cstddef>
#include <cstring>
#include <vector>

namespace {

using Compare = int (*)(const void*, const void*);

// Sorts n elements of `size` bytes at base, with scratch room for them at spare.
void MergeSort(unsigned char* base, unsigned char* spare, size_t n, size_t size, Compare compare) {
  if (n < 2) return;
  const size_t left = n / 2;
  unsigned char* right = base + left * size;
  MergeSort(base, spare, left, size, compare);
  MergeSort(right, spare, n - left, size, compare);
  unsigned char* a = base;
  unsigned char* const aEnd = right;
  unsigned char* b = right;
  unsigned char* const bEnd = base + n * size;
  unsigned char* out = spare;
  while (a < aEnd && b < bEnd) {
    // Ties take the left one first: that is what keeps the sort stable.
    unsigned char*& from = compare(a, b) <= 0 ? a : b;
    std::memcpy(out, from, size);
    from += size;
    out += size;
  }
  // What is left of the right half is already in place.
  std::memcpy(out, a, static_cast<size_t>(aEnd - a));
  out += aEnd - a;
  std::memcpy(base, spare, static_cast<size_t>(out - spare));
}

}  // namespace

extern "C" void intro_stable_qsort(void* base, size_t n, size_t size, Compare compare) {
  if (n < 2 || size == 0) return;
  std::vector<unsigned char> spare(n * size);
  MergeSort(static_cast<unsigned char*>(base), spare.data(), n, size, compare);
}
