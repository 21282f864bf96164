// The rules for texts read from and written to files: files must be single-byte (ANSI)
// text, and line ends on disk are carriage return plus line feed.
#pragma once

#include <string>
#include <string_view>

namespace DriverDataTypes {

enum class TextEncoding { kAnsi, kUtf8, kUtf16 };

// UTF-8 when the bytes begin with its byte order mark; UTF-16 when a zero byte other than
// the last byte is followed later by a nonzero byte; ANSI otherwise.
TextEncoding DetectTextEncoding(std::string_view bytes);
// The refusal text of a file in the encoding; empty for ANSI.
std::string EncodingRefusalText(TextEncoding encoding);

// Lone carriage returns and lone line feeds become carriage return plus line feed (a line
// feed that is the very first byte stays as it is), carriage return, carriage return, line
// feed becomes one pair; everything else is copied.
std::string NormalizeLineEnds(std::string_view text);

// The text of an imported file: false with the refusal text when it is not ANSI; else true
// with the text up to its first zero byte and its line ends normalised.
bool PrepareImportedText(std::string_view fileBytes, std::string& text, std::string& refusal);

} // namespace DriverDataTypes
