// The driver object's side of the library's own tags: validation by name and by number, the
// general tags (events, status, online, configuration, parameters by name), the browser
// folders, and the LOG and LOGFILE status names of the exports.
#include <cstring>
#include <string>
#include <vector>

#include "core/names.h"
#include "driver/io_factory.h"
#include "driver/io_host.h"
#include "driver/library_tags.h"
#include "driver/string_table.h"
#include "driver/tag_browser.h"
#include "log/log_categories.h"
#include "phys/physical_layer.h"
#include "zolan/status.h"

namespace {

// Each wide character below 0x100 is kept as its byte and any other becomes '?'. A null pointer
// gives an empty string, and L"IO.Type" gives "IO.Type".
std::string Narrow(const wchar_t* text)
{
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text)
        out += *text < 0x100 ? static_cast<char>(*text) : '?';
    return out;
}

// Each byte is widened as it stands, with no decoding; text must not be null because strlen reads
// it.
std::wstring Wide(const char* text) { return std::wstring(text, text + std::strlen(text)); }

// The error text of a library tag goes into the request's status value (records of version
// 2 and above carry one).
void SetStatusText(IORequest* request, const char* text)
{
    // Records below version 2, and records with a zero status handle, get no text; the return code
    // alone then reports the outcome.
    if (request->version >= 2 && request->status != 0)
        hvSetStr(request->status, text);
}

// Sets the error text and returns ZE_FAIL, so a case can refuse in a single statement.
int32_t Refuse(IORequest* request, const char* text)
{
    SetStatusText(request, text);
    return ZE_FAIL;
}

// A change to either of these names requires the log settings to be applied again. Case is
// ignored.
bool IsLogParameter(const std::string& name)
{
    return EqualNoCase(name, "IO.Log.Enable") || EqualNoCase(name, "IO.Log.Filename");
}

// True only for a single-value access: block size 1, one unit, starting at element 0.
bool SingleElement(const IORequest* r) { return r->blockSize == 1 && r->count == 1 && r->element == 0; }

} // namespace

// Looks the item text up by name, ignoring case. On a match it fills the parse record with the
// library's address (N1 0xFFFF, N2 0, and the tag's N3 and N4), its element count, type and access
// flags. When no tag has the name it returns false and leaves the record untouched.
bool CIOFactory::ValidateLibraryTagName(const wchar_t* item, TagParseRecord* record)
{
    const LibraryTag* tag = FindLibraryTag(Narrow(item));
    if (tag == nullptr)
        return false;
    record->n1 = 0xFFFF;
    record->n2 = 0;
    record->n3 = tag->n3;
    record->n4 = tag->n4;
    record->elementCount = static_cast<uint16_t>(tag->elements.size());
    record->dataType = tag->type;
    record->tagFlags = tag->AccessFlags();
    return true;
}

int32_t CIOFactory::ValidateLibraryTagAddress(TagParseRecord* record)
{
    // Library tags always have N2 0, so any other N2 is refused before the lookup.
    if (record->n2 != 0)
        return ZE_FAIL;
    const LibraryTag* tag = FindLibraryTag(record->n3, record->n4);
    if (tag == nullptr)
        return ZE_FAIL;
    // The element count must match the kind of tag: nonzero for a block and zero for a single
    // value, unless the tag accepts any count. IO.ZolanEvent (four elements) passes with count 4
    // and fails with 0; IO.SetConfigurationParameters passes with either.
    if (tag->anyCount || (record->elementCount != 0) == tag->IsBlock())
        return ZS_OK;
    return ZE_FAIL;
}

int32_t CIOFactory::ServeLibraryTag(CIOHost* host, IORequest* request, HVALUE value)
{
    // These tags exchange their value through the record; a host that gave none there uses
    // the value of the call.
    const HVALUE recordValue = request->value != 0 ? request->value : value;
    const uint16_t service = request->service;
    // Dispatch uses N4 alone; any N4 outside the five general tags returns ZE_NOTIMPL.
    switch (request->n4) {
    case kTagEvents: {
        // The event block can only be read as a whole: four units of block size four from element
        // 0. The events go into the call's value, not the record's.
        if (service != ZSVC_READ_BLOCK || request->blockSize != 4 || request->count != 4 || request->element != 0)
            return ZE_FAIL;
        // The value becomes an empty list before anything is appended, so a read with no pending
        // events returns an empty list with ZS_OK.
        if (!hvMakeArray(value, HV_LIST, 0))
            return ZE_OUTOFMEMORY;
        std::vector<HVALUE> events;
        host->TakeEvents(events);
        for (HVALUE event : events) {
            hvListAppend(value, event);
            // Each event handed over by TakeEvents is released here once it has been appended.
            hvRelease(event);
        }
        return ZS_OK;
    }
    case kTagStatus: {
        if (service != ZSVC_READ_VALUE || !SingleElement(request))
            return ZE_FAIL;
        // Zero is the status when the host has no physical layer; otherwise the layer's ReadTag
        // writes over it. The layer taken from the host is released after the read.
        hvSetI32(recordValue, 0);
        CPhysicalLayer* layer = host->TakeLayer();
        if (layer != nullptr) {
            layer->ReadTag(0, kTagStatus, request, recordValue);
            layer->Release();
        }
        return ZS_OK;
    }
    case kTagOnline: {
        if (!SingleElement(request))
            return ZE_FAIL;
        if (service == ZSVC_READ_VALUE) {
            hvSetI32(recordValue, host->IsOnline() ? 1 : 0);
            return ZS_OK;
        }
        if (service != ZSVC_WRITE_VALUE)
            return ZE_FAIL;
        int32_t online = 0;
        hvGetI32(recordValue, &online);
        // Any nonzero value means online. Asking to go offline while already offline succeeds
        // without doing anything.
        if (online == 0) {
            if (host->IsOnline())
                host->GoOffline();
            return ZS_OK;
        }
        if (!host->IsOnline())
            host->GoOnline(true);
        // GoOnline can fail to connect, so the result comes from checking IsOnline again
        // afterwards.
        return host->IsOnline() ? ZS_OK : ZE_FAIL;
    }
    case kTagConfiguration: {
        if (service != ZSVC_WRITE_VALUE && service != ZSVC_WRITE_BLOCK)
            return Refuse(request, "Unsupported tag operation");
        // Only a write of the whole block is accepted: count equal to block size, starting at
        // element 0.
        if (request->count != request->blockSize || request->element != 0)
            return Refuse(request, "Block element write not supported");
        if (host->IsOnline())
            return Refuse(request, "Cannot set configuration parameters while the driver is ONLINE");
        std::string error;
        std::vector<std::string> names;
        // Each name reported as changed is announced through ParameterChanged even when
        // ApplyParameterArray returns failure. The log settings are applied once after the loop,
        // however many log parameters changed.
        int ok = host->Store().ApplyParameterArray(recordValue, error, names);
        bool logChanged = false;
        for (const std::string& name : names) {
            host->ParameterChanged(name.c_str());
            logChanged = logChanged || IsLogParameter(name);
        }
        if (logChanged)
            host->ApplyLogSettings(true);
        // On success an empty string clears any earlier error text.
        SetStatusText(request, ok ? "" : error.c_str());
        return ok ? ZS_OK : ZE_FAIL;
    }
    case kTagParameter: {
        // The parameter name arrives in the record's item field, which is read only from version 5
        // records.
        if (request->version < 5)
            return Refuse(request, "String parameters not supported in this version");
        if (service != ZSVC_READ_VALUE && service != ZSVC_WRITE_VALUE)
            return Refuse(request, "Unsupported tag operation");
        if (request->item == nullptr || request->item[0] == L'\0')
            return Refuse(request, "String parameter not provided");
        const std::string name = Narrow(request->item);
        if (service == ZSVC_READ_VALUE) {
            // The copy is released after it is copied into the record's value. An unknown name
            // clears the value and still returns ZS_OK.
            HVALUE copy = host->Store().GetValueCopy(name.c_str());
            if (copy != 0) {
                hvCopy(recordValue, copy);
                hvRelease(copy);
            } else {
                hvClear(recordValue);
            }
        } else {
            // After the value is stored, the change is announced; a log parameter also makes the
            // log settings apply again.
            host->Store().SetValue(name.c_str(), recordValue);
            host->ParameterChanged(name.c_str());
            if (IsLogParameter(name))
                host->ApplyLogSettings(true);
        }
        SetStatusText(request, "");
        return ZS_OK;
    }
    default:
        return ZE_NOTIMPL;
    }
}

// Holds a host reference for the whole call and releases it whatever GetStatusOf returns. Without
// a host the result is ZE_NOT_STARTED.
int32_t CIOFactory::GetStatus(const char* name, HVALUE value)
{
    if (name == nullptr || value == 0)
        return ZE_POINTER;
    CIOHost* host = AcquireHost();
    if (host == nullptr)
        return ZE_NOT_STARTED;
    int32_t status = GetStatusOf(host, name, value);
    host->Release();
    return status;
}

int32_t CIOFactory::GetStatusOf(CIOHost* host, const char* name, HVALUE value)
{
    // The value is cleared first, so an unknown name leaves it empty.
    hvClear(value);
    // These names are compared exactly, with case, unlike the names of tags.
    if (std::strcmp(name, "LOG") == 0) {
        // The default is 0, so LOG reads 0 (OFF) when the flag was never set.
        int32_t on = host->Store().GetFlag("IO.Log.Enable", 0);
        hvSetI32(value, on);
        Log(zlog::DRIVER, "drvGetStatus('%s') = %d (%s)", name, on, on != 0 ? "ON" : "OFF");
        return ZS_OK;
    }
    if (std::strcmp(name, "LOGFILE") == 0) {
        std::string file;
        host->Store().GetText("IO.Log.Filename", "", file);
        hvSetStr(value, file.c_str());
        Log(zlog::DRIVER, "drvGetStatus('%s') = '%s'", name, file.c_str());
        return ZS_OK;
    }
    Log(zlog::DRIVER, "drvGetStatus('%s') = error, invalid parameter", name);
    return ZE_INVALIDARG;
}

int32_t CIOFactory::SetStatus(const char* name, HVALUE value)
{
    if (name == nullptr || value == 0)
        return ZE_POINTER;
    CIOHost* host = AcquireHost();
    if (host == nullptr)
        return ZE_NOT_STARTED;
    int32_t status = SetStatusOf(host, name, value);
    host->Release();
    return status;
}

int32_t CIOFactory::SetStatusOf(CIOHost* host, const char* name, HVALUE value)
{
    if (std::strcmp(name, "LOG") == 0) {
        int32_t on = 0;
        // A value that cannot be read as a 32-bit integer is refused before the store changes.
        if (!hvGetI32(value, &on))
            return ZE_INVALIDARG;
        host->Store().SetFlag("IO.Log.Enable", on);
        // OFF is logged before the new settings are applied, and ON after they are applied.
        if (on == 0)
            Log(zlog::DRIVER, "drvSetStatus('%s') = OFF", name);
        host->ApplyLogSettings(true);
        if (on != 0)
            Log(zlog::DRIVER, "drvSetStatus('%s') = ON", name);
        return ZS_OK;
    }
    if (std::strcmp(name, "LOGFILE") == 0) {
        const char* file = nullptr;
        if (!hvGetStr(value, &file) || file == nullptr)
            return ZE_INVALIDARG;
        // The text is copied, and the store and both log lines use that copy.
        std::string copy(file);
        host->Store().SetText("IO.Log.Filename", copy.c_str());
        Log(zlog::DRIVER, "drvSetStatus('%s') = '%s' (before apply)", name, copy.c_str());
        host->ApplyLogSettings(true);
        Log(zlog::DRIVER, "drvSetStatus('%s') = '%s' (after apply)", name, copy.c_str());
        return ZS_OK;
    }
    Log(zlog::DRIVER, "drvSetStatus('%s') = error, invalid parameter", name);
    return ZE_INVALIDARG;
}

int32_t CIOFactory::ImportTags(IIOTagBrowser* browser)
{
    if (browser == nullptr)
        return ZE_POINTER;
    // Builds the tree: the Zolan root, then one folder per group in LibraryTagGroups order, then
    // that group's tags in table order, then each block's elements.
    IIOTagBrowser* root = nullptr;
    // If the root cannot be added, all library folders are skipped, but the driver's own tags are
    // still imported and ZS_OK is returned.
    if (Z_SUCCEEDED(AddBrowserItem(browser, ZBROWSE_FOLDER, L"Zolan", StringResource(50063), L"", 0, 0, &root)) &&
        root != nullptr) {
        for (const LibraryTagGroup& group : LibraryTagGroups()) {
            IIOTagBrowser* folder = nullptr;
            // The folder name falls back to the group's own name when the string table has no text
            // for nameText.
            std::wstring groupName = StringResource(group.nameText, Wide(group.name).c_str());
            // A folder that fails to be added is skipped, and the remaining groups are still
            // tried.
            if (Z_FAILED(AddBrowserItem(root, ZBROWSE_FOLDER, groupName, StringResource(group.descriptionText), L"", 0,
                                        0, &folder)) ||
                folder == nullptr)
                continue;
            for (const LibraryTag& tag : LibraryTags()) {
                // A tag is matched to its group by an exact comparison of the group names.
                if (std::strcmp(tag.group, group.name) != 0)
                    continue;
                IIOTagBrowser* block = nullptr;
                const std::wstring name = Wide(tag.name);
                // Only blocks ask for a child browser, so for a single value block stays null. The
                // count passed is the element count, which is 0 for a single value.
                AddBrowserItem(folder, tag.IsBlock() ? ZBROWSE_BLOCK : ZBROWSE_TAG, name, StringResource(tag.text),
                               name, tag.AccessFlags(), static_cast<uint32_t>(tag.elements.size()),
                               tag.IsBlock() ? &block : nullptr);
                if (block != nullptr) {
                    // Each element passes its index as countOrIndex and carries the access flags
                    // of its block.
                    for (size_t i = 0; i < tag.elements.size(); ++i)
                        AddBrowserItem(block, ZBROWSE_ELEMENT, Wide(tag.elements[i].name),
                                       StringResource(tag.elements[i].text), L"", tag.AccessFlags(),
                                       static_cast<uint32_t>(i), nullptr);
                    // Each child browser obtained through AddBrowserItem is released once it has
                    // been filled.
                    block->Release();
                }
            }
            folder->Release();
        }
        root->Release();
    }
    ImportDriverTags(browser);
    return ZS_OK;
}
