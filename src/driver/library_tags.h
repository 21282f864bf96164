// The library's own tags (N1 = -1, N2 = 0): the event block, the physical layer's status,
// online and offline, run-time configuration, parameters by name, and the modem and
// Ethernet controls of the physical layers. One fixed table describes them.
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

struct LibraryTagElement {
    const char* name;
    uint32_t text;
};

struct LibraryTag {
    const char* group;
    const char* name; // also the item text by which it is validated
    uint32_t text;    // description, a string table number
    uint8_t type;     // value type code
    bool readable;
    bool writable;
    bool anyCount; // any element count is accepted
    uint16_t n3;
    uint16_t n4;
    std::vector<LibraryTagElement> elements; // a block's elements; empty for a single value

    bool IsBlock() const { return !elements.empty(); }
    uint32_t AccessFlags() const;
};

// The groups of the browser, in their order, with their name and description texts.
struct LibraryTagGroup {
    const char* name;
    uint32_t nameText;
    uint32_t descriptionText;
};
const std::vector<LibraryTagGroup>& LibraryTagGroups();

const std::vector<LibraryTag>& LibraryTags();
// By name without regard to case, or null.
const LibraryTag* FindLibraryTag(std::string_view name);
// By N3 and N4 (the last entry of an address shared by several), or null.
const LibraryTag* FindLibraryTag(uint16_t n3, uint16_t n4);
// Frees the table and its maps (at unload, after the driver object is gone); a later lookup
// builds them again.
void ReleaseLibraryTagTables();

// N4 of the general tags (N3 = 0).
enum LibraryTagAddress : uint16_t {
    kTagEvents = 1,
    kTagStatus = 2,
    kTagConfiguration = 3,
    kTagOnline = 4,
    kTagParameter = 5,
};
