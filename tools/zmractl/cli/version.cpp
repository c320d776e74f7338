/*
 * Reports zmractl's built-in version, then loads the library just to ask it for its file version
 * and path.
 */
#include "cli/version.h"

#include "service/exit_status.h"
#include "service/failure.h"
#include "host/library_loader.h"

#include <memory>

namespace zmractl {

const char *ZmractlVersion() { return ZMRACTL_VERSION; }

int PrintVersions(const std::string &libraryPath, Output &output) {
    // Written before the load, so this line appears even when the library is unavailable.
    output.Result({{"program", "zmractl"}, {"version", ZmractlVersion()}},
                  std::string("zmractl ") + ZmractlVersion());
    std::string error;
    const std::unique_ptr<LoadedLibrary> library = LoadedLibrary::Load(libraryPath, error);
    if (!library)
        throw Failure(ExitStatus::LibraryUnavailable, LibraryLoadFailure(error));
    const std::string version = library->FileVersion();
    // A library without a version gives a JSON null, while the text says "(no version)".
    output.Result({{"library", "zMRAEAWBCtrl"},
                   {"version", version.empty() ? nullptr : nlohmann::json(version)},
                   {"file", library->File()}},
                  "zMRAEAWBCtrl " + (version.empty() ? std::string("(no version)") : version) +
                      " (" + library->File() + ")");
    return ToInt(ExitStatus::Ok);
}

}  // namespace zmractl
