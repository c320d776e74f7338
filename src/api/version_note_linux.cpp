// The library's version as an ELF note (owner "zMRAEAWBCtrl", type 1, the
// version text as its description) in a PT_NOTE segment of its own file.
// The export table is fixed, so there is no function to ask; a host that
// wants the version of the file it loaded reads the note, as zmractl
// --version does, and `readelf -n` shows it.
#include "zMRAEAWBCtrl_config.h"

#include <cstdint>

namespace {

constexpr uint32_t kVersionNoteType = 1;

// Name and description are each padded to a multiple of four bytes.
constexpr uint32_t Padded(uint32_t size) { return (size + 3u) & ~3u; }

struct VersionNote {
    uint32_t nameSize;
    uint32_t descriptionSize;
    uint32_t type;
    char name[Padded(sizeof "zMRAEAWBCtrl")];
    char description[Padded(sizeof ZMRA_VERSION_STRING)];
};

__attribute__((section(".note.zMRAEAWBCtrl.version"), used, aligned(4)))
const VersionNote kVersionNote = {sizeof "zMRAEAWBCtrl", sizeof ZMRA_VERSION_STRING,
                                  kVersionNoteType, "zMRAEAWBCtrl", ZMRA_VERSION_STRING};

}  // namespace
