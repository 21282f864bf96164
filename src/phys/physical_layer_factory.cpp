/*
 * Maps the configured "IO.Type" name to a channel type, allocates the matching layer without
 * throwing, and starts it, so the caller receives either a running layer or null with a status.
 * Only Serial and Ethernet are built; Modem, RAS and Unknown fail.
 */
#include "phys/physical_layer_factory.h"

#include <new>

#include "config/config_data.h"
#include "core/names.h"
#include "phys/physical_layer.h"
#include "phys/physical_layer_ethernet.h"
#include "phys/physical_layer_serial.h"
#include "zolan/status.h"

ChannelType ChannelTypeFromName(const std::string& name)
{
    struct Entry {
        const char* name;
        ChannelType type;
    };
    static const Entry kTypes[] = {
        {"None", ChannelType::None},         {"Serial", ChannelType::Serial}, {"Modem", ChannelType::Modem},
        {"Ethernet", ChannelType::Ethernet}, {"RAS", ChannelType::Ras},
    };
    for (const Entry& e : kTypes)
        if (EqualNoCase(name, e.name))
            return e.type;
    // The single-letter fallback is tried only after full names: "e" gives Ethernet and "r" gives
    // RAS. The five initials are all distinct, so no letter is ambiguous.
    if (name.size() == 1)
        for (const Entry& e : kTypes)
            if (AsciiLower(name[0]) == AsciiLower(e.name[0]))
                return e.type;
    return ChannelType::Unknown;
}

int32_t StartPhysicalLayer(CPhysicalLayer* created, CPhysicalLayer** layer)
{
    *layer = nullptr;
    // A null layer means the nothrow allocation failed.
    if (created == nullptr)
        return ZE_OUTOFMEMORY;
    // On a start failure the creation reference is released; *layer stays null on every failure
    // path.
    if (created->Start() == 0) {
        created->Release();
        return ZE_FAIL;
    }
    *layer = created;
    return ZS_OK;
}

int32_t CreatePhysicalLayer(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store, CPhysicalLayer** layer)
{
    *layer = nullptr;
    std::string type;
    store.GetText("IO.Type", "None", type);
    switch (ChannelTypeFromName(type)) {
    case ChannelType::None:
        return ZE_IO_TYPE_NONE;
    case ChannelType::Serial:
        return StartPhysicalLayer(new (std::nothrow) CPhysicalLayer_Serial(globals, owner, store), layer);
    case ChannelType::Ethernet:
        return StartPhysicalLayer(new (std::nothrow) CPhysicalLayer_Ethernet(globals, owner, store), layer);
    default:
        // The channels themselves are added to this build one by one.
        return ZE_FAIL;
    }
}
