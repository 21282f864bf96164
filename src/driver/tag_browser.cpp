/*
 * Packs one browser entry into a BrowserItem with its size field set and passes it to the
 * browser's AddItem. The item only points at the caller's strings, which outlive the call.
 */
#include "driver/tag_browser.h"

int32_t AddBrowserItem(IIOTagBrowser* browser, uint32_t kind, const std::wstring& name, const std::wstring& description,
                       const std::wstring& itemText, uint32_t access, uint32_t countOrIndex, IIOTagBrowser** child)
{
    BrowserItem item{};
    item.size = sizeof item;
    item.kind = kind;
    item.displayName = name.c_str();
    item.description = description.c_str();
    item.itemText = itemText.c_str();
    item.access = access;
    item.countOrIndex = countOrIndex;
    return browser->AddItem(&item, child);
}
