/*
 * Walks a raw USB descriptor blob, collects the terminals and units of one VideoControl interface,
 * and picks out the extension unit with a given GUID. The walk tracks the current interface and
 * hands its class-specific descriptors to a reader that fills a map of entities and their sources.
 * Once the walk is over, the map is searched from the output terminals to decide whether the unit
 * belongs to a chain. That order matters, because a descriptor may name a source that appears
 * later in the blob.
 */
#include "uvc_descriptors.h"

#include <algorithm>
#include <cstring>
#include <map>

namespace zmra::platform {
namespace {

constexpr uint8_t kInterfaceDescriptor = 0x04;
constexpr uint8_t kClassSpecificInterface = 0x24;
// VideoControl descriptor subtypes.
constexpr uint8_t kHeader = 0x01;
constexpr uint8_t kOutputTerminal = 0x03;
constexpr uint8_t kSelectorUnit = 0x04;
constexpr uint8_t kProcessingUnit = 0x05;
constexpr uint8_t kExtensionUnitSubtype = 0x06;
constexpr uint8_t kEncodingUnit = 0x07;
// Offsets in the descriptors.
constexpr size_t kEntityIdOffset = 3;
constexpr size_t kGuidOffset = 4;
// 4 + 16 + 1 = 21: the pin count is at byte 21 and the source ids start at 22.
constexpr size_t kExtensionPinsOffset = kGuidOffset + sizeof(GUID) + 1;  // after bNumControls
constexpr size_t kOutputSourceOffset = 7;
constexpr size_t kUnitSourceOffset = 4;     // processing and encoding units
constexpr size_t kSelectorPinsOffset = 4;
// bInterfaceNumber in the standard interface descriptor.
constexpr size_t kInterfaceNumberOffset = 2;
constexpr size_t kInterfaceMinLength = 9;

// One terminal or unit of the VideoControl interface and where its input
// comes from.
struct Entity {
    uint8_t subtype = 0;
    std::vector<uint8_t> sources;
};

// What the walk gathers for the interface. Entities are keyed by id, and a repeated id replaces
// the earlier entry.
struct ControlInterface {
    std::map<uint8_t, Entity> entities;
    std::optional<ExtensionUnit> unit;  // the one asked for
};

// The source ids of descriptor `d` of `length` bytes with `pins` at `at`.
std::vector<uint8_t> PinSources(const uint8_t *d, size_t length, size_t at) {
    if (at >= length) return {};
    const size_t pins = d[at];
    // A pin list that runs past the descriptor yields no sources at all, not a partial list.
    if (at + 1 + pins > length) return {};
    return std::vector<uint8_t>(d + at + 1, d + at + 1 + pins);
}

void ReadEntity(const uint8_t *d, size_t length, const GUID &wanted, ControlInterface &vc) {
    // The header carries no entity id; its byte 3 belongs to the version number.
    if (length <= kEntityIdOffset || d[2] == kHeader) return;
    const uint8_t subtype = d[2];
    Entity entity;
    entity.subtype = subtype;
    switch (subtype) {
    case kOutputTerminal:
        if (length > kOutputSourceOffset) entity.sources = {d[kOutputSourceOffset]};
        break;
    case kProcessingUnit:
    case kEncodingUnit:
        if (length > kUnitSourceOffset) entity.sources = {d[kUnitSourceOffset]};
        break;
    case kSelectorUnit:
        entity.sources = PinSources(d, length, kSelectorPinsOffset);
        break;
    case kExtensionUnitSubtype: {
        if (length <= kExtensionPinsOffset) return;
        entity.sources = PinSources(d, length, kExtensionPinsOffset);
        // The first unit with the wanted GUID wins. Later ones, and units with other GUIDs, are
        // still recorded as entities because the chain may run through them.
        if (std::memcmp(d + kGuidOffset, &wanted, sizeof(GUID)) != 0 || vc.unit) break;
        // The control size follows the source ids. With one pin it is at byte 23 and the bitmap
        // starts at 24.
        const size_t sizeAt = kExtensionPinsOffset + 1 + d[kExtensionPinsOffset];
        if (sizeAt >= length) return;
        // Limited to the bytes really present; the copy below also stops at the 32 bytes of
        // `controls`. Bits that are not copied stay clear.
        const size_t controlSize = std::min<size_t>(d[sizeAt], length - sizeAt - 1);
        ExtensionUnit unit;
        unit.id = d[kEntityIdOffset];
        std::copy_n(d + sizeAt + 1, std::min(controlSize, unit.controls.size()), unit.controls.begin());
        vc.unit = unit;
        break;
    }
    default:
        break;  // input terminals and others take no input
    }
    vc.entities[d[kEntityIdOffset]] = std::move(entity);
}

// The entities uvcvideo gathers into chains: everything an output terminal
// reaches backwards, then, repeatedly, the one-input extension units fed by
// an entity already in.
std::vector<bool> InChain(const ControlInterface &vc) {
    // One slot for each possible uint8_t id, so any id can index it.
    std::vector<bool> in(256, false);
    std::vector<uint8_t> pending;
    for (const auto &[id, entity] : vc.entities)
        if (entity.subtype == kOutputTerminal) pending.push_back(id);
    for (bool grew = true; grew;) {
        while (!pending.empty()) {
            const uint8_t id = pending.back();
            pending.pop_back();
            // Skipping ids already marked is what ends the search when descriptors form a loop.
            if (in[id]) continue;
            in[id] = true;
            const auto found = vc.entities.find(id);
            if (found != vc.entities.end())
                for (uint8_t source : found->second.sources)
                    if (vc.entities.count(source) != 0) pending.push_back(source);
        }
        // Example: terminal 4 reads from unit 2, which reads from 1, so the backward search marks
        // 4, 2 and 1. Extension unit 3, also fed by 2, is found only by this scan. Another round
        // then lets units fed by 3 follow. Each further round marks at least one new id, so the
        // loop ends.
        grew = false;
        for (const auto &[id, entity] : vc.entities)
            if (!in[id] && entity.subtype == kExtensionUnitSubtype && entity.sources.size() == 1 &&
                in[entity.sources[0]]) {
                pending.push_back(id);
                grew = true;
            }
    }
    return in;
}

}  // namespace

bool HasControl(const ExtensionUnit &unit, uint8_t selector) {
    if (selector == 0) return false;
    // Selector 10 is bit 9, that is byte 1, mask 0x02. The highest selector, 255, falls in byte
    // 31, the last one.
    const size_t bit = selector - 1u;
    return (unit.controls[bit / 8] & (1u << (bit % 8))) != 0;
}

std::optional<ExtensionUnit> FindExtensionUnit(const std::vector<uint8_t> &descriptors,
                                               uint8_t interfaceNumber, const GUID &unit) {
    ControlInterface vc;
    std::optional<uint8_t> currentInterface;
    size_t at = 0;
    while (at + 2 <= descriptors.size()) {
        const uint8_t *descriptor = descriptors.data() + at;
        const size_t length = descriptor[0];
        // A length below 2 cannot hold the length and type bytes, and a length of 0 would keep the
        // walk on the spot for ever.
        if (length < 2 || at + length > descriptors.size()) break;
        const uint8_t type = descriptor[1];
        if (type == kInterfaceDescriptor && length >= kInterfaceMinLength) {
            // Stays in force until the next interface descriptor. Before the first one the
            // optional is empty and equals no interface number.
            currentInterface = descriptor[kInterfaceNumberOffset];
        } else if (type == kClassSpecificInterface && currentInterface == interfaceNumber) {
            ReadEntity(descriptor, length, unit, vc);
        }
        at += length;
    }
    if (!vc.unit) return std::nullopt;
    vc.unit->inChain = InChain(vc)[vc.unit->id];
    return vc.unit;
}

}  // namespace zmra::platform
