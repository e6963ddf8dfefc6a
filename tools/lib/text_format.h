// Numbers as the tools' messages write them.
#pragma once

#include <cstdint>
#include <string>

namespace tool {

// 66000 as "66,000".
std::string GroupDigits(int64_t n);
// "1 byte", "66,000 bytes".
std::string Plural(int64_t n, const char* one, const char* many);

}  // namespace tool
