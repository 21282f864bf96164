// The texts of the library's tags and browser folders, by number.
#pragma once

#include <cstdint>
#include <string>

// The text of a number (wide), or the fallback when the table has none.
std::wstring StringResource(uint32_t number, const wchar_t* fallback = L"");

// Frees the table (at unload, after the driver object is gone); a later lookup builds it again.
void ReleaseStringTable();
