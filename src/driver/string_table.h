// The texts of the library's tags and browser folders, by number.
#pragma once

#include <cstdint>
#include <string>

// The text of a number (wide), or the fallback when the table has none.
std::wstring StringResource(uint32_t number, const wchar_t* fallback = L"");
