// Filling a host's tag browser: the library's tags and the driver's own.
#pragma once

#include <cstdint>
#include <string>

#include "zolan/interfaces.h"

// Adds one item to a browser; the child browser (for folders and blocks) comes back in child
// when it is not null.
int32_t AddBrowserItem(IIOTagBrowser* browser, uint32_t kind, const std::wstring& name, const std::wstring& description,
                       const std::wstring& itemText, uint32_t access, uint32_t countOrIndex, IIOTagBrowser** child);
