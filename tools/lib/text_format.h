// Numbers and names as the tools' messages write them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tool {

// 66000 as "66,000".
std::string GroupDigits(int64_t n);
// "1 byte", "66,000 bytes".
std::string Plural(int64_t n, const char* one, const char* many);

// text with every byte a terminal could take for a control escaped: the C0 controls and DEL
// as \n, \t, \r, \e or \xHH, the C1 controls and bytes that are not UTF-8 as \xHH. Printable
// UTF-8 stays as it is. For what a message shows that the user gave (names, values).
std::string Printable(std::string_view text);

// A name the user gave, as messages show it: in single quotes, with a backslash written \\ and
// everything else as Printable writes it, so that no name can end the line, move the cursor or
// colour the terminal, and every name reads back unambiguously.
std::string Quoted(std::string_view name);

}  // namespace tool
