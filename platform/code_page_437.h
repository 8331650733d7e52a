// The glyphs of code page 437, the PC's character set: the Unicode character
// that shows each code, control codes included (0 and 255 are blanks).
#pragma once

#include <cstdint>

namespace platform {

char32_t CodePage437Glyph(std::uint8_t code);

}  // namespace platform
