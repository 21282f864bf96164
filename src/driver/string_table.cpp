/*
 * Maps string numbers to wide texts parsed from the embedded resource text, one entry per line as
 * a decimal number, a tab and UTF-8 text. The table is built under a mutex at the first
 * StringResource call; ReleaseStringTable deletes it, and the next lookup builds it again. If the
 * allocation fails, that lookup returns the fallback and the next call tries to build the table
 * again.
 */
#include "driver/string_table.h"

#include <map>
#include <mutex>
#include <new>
#include <string_view>

#include "resources.h"

namespace {

// Decodes UTF-8; a byte that does not start a complete sequence stands for itself.
std::wstring FromUtf8(std::string_view text)
{
    std::wstring out;
    size_t i = 0;
    while (i < text.size()) {
        const auto c = static_cast<unsigned char>(text[i]);
        // A lead byte of 0xF0 or more takes 3 continuation bytes, 0xE0 or more takes 2, and 0xC0
        // or more takes 1. Any other byte, including a stray continuation byte, takes none.
        const size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        // This keeps the lead byte's payload bits. For "é" (C3 A9), extra is 1 and code is 0xC3 &
        // 0x3F = 3; after the loop it is (3 << 6) | 0x29 = 0xE9.
        uint32_t code = c & (0x7F >> extra);
        // A sequence counts as complete only when all of its extra bytes lie inside the text and
        // each one is a continuation byte.
        bool complete = extra > 0 && i + extra < text.size();
        for (size_t k = 1; complete && k <= extra; ++k) {
            const auto next = static_cast<unsigned char>(text[i + k]);
            complete = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        if (complete) {
            out += static_cast<wchar_t>(code);
            i += extra + 1;
        } else {
            // A plain ASCII byte, or a sequence that fails to complete, is emitted as its own
            // value and decoding resumes at the next byte.
            out += static_cast<wchar_t>(c);
            ++i;
        }
    }
    return out;
}

// Built at first use; freed when the library is unloaded (a host may load it again).
std::mutex g_tableLock;
std::map<uint32_t, std::wstring>* g_table = nullptr;

void BuildTable(std::map<uint32_t, std::wstring>& table)
{
    std::string_view text = res::StringTableText();
    while (!text.empty()) {
        size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // The last line is parsed even if it has no trailing newline.
        text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
        size_t tab = line.find('\t');
        // Empty lines, lines starting with '#' and lines with no tab are skipped.
        if (line.empty() || line[0] == '#' || tab == std::string_view::npos)
            continue;
        uint32_t number = 0;
        for (char d : line.substr(0, tab))
            number = number * 10 + static_cast<uint32_t>(d - '0');
        // When a number appears again, the later line replaces the earlier text.
        table[number] = FromUtf8(line.substr(tab + 1));
    }
}

} // namespace

std::wstring StringResource(uint32_t number, const wchar_t* fallback)
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    if (g_table == nullptr) {
        g_table = new (std::nothrow) std::map<uint32_t, std::wstring>();
        if (g_table != nullptr)
            BuildTable(*g_table);
    }
    if (g_table != nullptr) {
        auto it = g_table->find(number);
        if (it != g_table->end())
            return it->second;
    }
    // A null fallback gives an empty string.
    return std::wstring(fallback != nullptr ? fallback : L"");
}

void ReleaseStringTable()
{
    std::lock_guard<std::mutex> guard(g_tableLock);
    delete g_table;
    g_table = nullptr;
}
