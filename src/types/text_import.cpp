/*
 * Checks that an imported file is single-byte text and turns it into the text the parser takes.
 * PrepareImportedText runs DetectTextEncoding and builds the refusal through EncodingRefusalText
 * for UTF-8 or UTF-16. Otherwise it cuts the text at its first zero byte and normalises its line
 * ends.
 */
#include "types/text_import.h"

namespace DriverDataTypes {

TextEncoding DetectTextEncoding(std::string_view bytes)
{
    if (bytes.substr(0, 3) == "\xEF\xBB\xBF")
        return TextEncoding::kUtf8;
    if (bytes.size() < 2)
        return TextEncoding::kAnsi;
    // The last byte is left out of the search, so a single trailing zero, as in "ab\0", still
    // counts as ANSI, while "a\0b" is UTF-16.
    const size_t zero = bytes.substr(0, bytes.size() - 1).find('\0');
    if (zero == std::string_view::npos)
        return TextEncoding::kAnsi;
    // Only zero bytes after the first zero, as in "ab\0\0", keep the text ANSI.
    for (size_t i = zero + 1; i < bytes.size(); ++i)
        if (bytes[i] != '\0')
            return TextEncoding::kUtf16;
    return TextEncoding::kAnsi;
}

std::string EncodingRefusalText(TextEncoding encoding)
{
    if (encoding == TextEncoding::kAnsi)
        return std::string();
    std::string text = "Error opening file: unsupported character encoding (not ANSI text)!\n";
    text += encoding == TextEncoding::kUtf8 ? "Your file seems to be formated as UTF-8!\n"
                                            : "Your file seems to be formated as UNICODE UTF-16!\n";
    text += "Tip: you can use Notepad to save it as ANSI text.";
    return text;
}

std::string NormalizeLineEnds(std::string_view text)
{
    std::string out;
    out.reserve(text.size() + text.size() / 8);
    // A read past the end gives a zero byte, so the two lookaheads after a carriage return never
    // index out of range.
    const auto at = [&](size_t i) { return i < text.size() ? text[i] : '\0'; };
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '\r') {
            out += "\r\n";
            if (at(i + 1) == '\n')
                i += 2;
            else if (at(i + 1) == '\r' && at(i + 2) == '\n')
                i += 3;
            else
                i += 1;
        } else if (c == '\n') {
            // Example: "\nA\nB" becomes "\nA\r\nB".
            out += i == 0 ? "\n" : "\r\n";
            i += 1;
        } else {
            out += c;
            i += 1;
        }
    }
    return out;
}

bool PrepareImportedText(std::string_view fileBytes, std::string& text, std::string& refusal)
{
    const TextEncoding encoding = DetectTextEncoding(fileBytes);
    if (encoding != TextEncoding::kAnsi) {
        refusal = EncodingRefusalText(encoding);
        return false;
    }
    // Only zero bytes can follow the first one here; the text ends there.
    text = NormalizeLineEnds(fileBytes.substr(0, fileBytes.find('\0')));
    return true;
}

} // namespace DriverDataTypes
