/*
 * Lets the driver recognise its own parse blobs among those a host hands back and recover the
 * slave, function and start address stored in them.
 */
#include "modbus/parse_blob.h"

#include "zolan/status.h"

int32_t SParseBlob::QueryInterface(const ZGUID& iid, void** out)
{
    if (out == nullptr)
        return ZE_POINTER;
    if (iid == IID_SParseBlob || iid == IID_IUnknown) {
        *out = static_cast<IIOParseBlob*>(this);
        AddRef();
        return ZS_OK;
    }
    *out = nullptr;
    return ZE_NOINTERFACE;
}

const SParseBlob* SParseBlob::From(IIOParseBlob* blob)
{
    if (blob == nullptr)
        return nullptr;
    void* out = nullptr;
    // A blob of another kind fails this query or answers null, and From then gives null without
    // touching its count.
    if (blob->QueryInterface(IID_SParseBlob, &out) != ZS_OK || out == nullptr)
        return nullptr;
    blob->Release(); // the caller's record keeps the blob alive
    return static_cast<SParseBlob*>(static_cast<IIOParseBlob*>(out));
}
