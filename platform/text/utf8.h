#pragma once
// Texts read from outside as UTF-8 where they are: every valid UTF-8 sequence kept whole, every other
// byte taken as the Latin-1 character it is, so no byte is lost and no character is replaced.
#include <cstddef>
#include <string>
#include <string_view>

namespace sk::text {

// The length of the valid UTF-8 sequence at the start of `text` (shortest form, no surrogate, at most
// U+10FFFF) and its character; 0 when the text does not start with one.
std::size_t Utf8SequenceAt(std::string_view text, char32_t &character);

// The character at `at` and how many bytes it takes: a byte that starts no valid sequence is its
// Latin-1 character.
std::size_t CharacterAt(std::string_view bytes, std::size_t at, char32_t &character);

void AppendUtf8(std::string &out, char32_t character);
void AppendAsUtf8(std::string &out, std::string_view bytes);
std::string AsUtf8(std::string_view bytes);

// The number of characters the bytes hold, read as above.
std::size_t CharacterCount(std::string_view bytes);

} // namespace sk::text
