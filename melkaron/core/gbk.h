// The one crossing between std::string and the GBK bytes that the record, the
// wire and the unit's files hold.
#pragma once

#include "melkaron/core/bytes.h"
#include <string>

namespace melkaron {

// Whether the platform's GBK codec is there and converts both ways; without
// it every Chinese text would silently come out empty.
bool gbkCodecWorks();

// Text of a NUL-terminated GBK string; a null pointer gives an empty text.
// A lead byte without its second byte at the end is dropped; invalid bytes
// elsewhere show as U+FFFD.
std::string fromGbk(const char* bytes);
// Text of at most maxLen GBK bytes, ending early at a NUL: for the record's
// fixed-width fields, which need not be terminated.
std::string fromGbk(const char* bytes, std::size_t maxLen);
// Text of the bytes up to the first NUL, if any.
std::string fromGbk(const Bytes& bytes);

// GBK bytes of text, without a terminator. Characters GBK lacks become '?'.
Bytes toGbk(const std::string& text);
// As above, cut to at most maxBytes without splitting a double-byte character.
Bytes toGbk(const std::string& text, std::size_t maxBytes);

// Stores text into a fixed char field of fieldSize bytes: at most
// fieldSize - 1 bytes of text, never half a character, the rest zero.
void copyGbkToField(const std::string& text, char* field, std::size_t fieldSize);

}  // namespace melkaron
