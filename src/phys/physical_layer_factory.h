// Chooses and creates the physical layer that "IO.Type" names.
#pragma once

#include <cstdint>
#include <string>

class CConfigData;
class CIOGlobals;
class CPhysicalLayer;
struct IChannelOwner;

enum class ChannelType { None, Serial, Modem, Ethernet, Ras, Unknown };

// "None", "Serial", "Modem", "Ethernet", "RAS", or the first letter of one, without regard
// to case.
ChannelType ChannelTypeFromName(const std::string& name);

// Creates and starts the layer. ZE_IO_TYPE_NONE for "None"; E_FAIL for an unknown type, for
// a channel this build does not have, or when the layer does not start.
int32_t CreatePhysicalLayer(CIOGlobals* globals, IChannelOwner* owner, const CConfigData& store,
                            CPhysicalLayer** layer);

// Starts a new layer; releases it and gives E_FAIL when it does not start.
int32_t StartPhysicalLayer(CPhysicalLayer* created, CPhysicalLayer** layer);
