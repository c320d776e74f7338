// What a user hands zmractl as text: a settings document (load) and a
// script (run -). Each is checked whole before anything runs; bad input
// must end in a Failure that says what is wrong, never in a crash, a hang
// or another exception.
//   byte 0    bit 0: a script, else a settings document
//   the rest  the text
#include "cli/command_line.h"
#include "service/failure.h"
#include "service/settings_document.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <sstream>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size < 1) return 0;
    const std::string text(reinterpret_cast<const char *>(data) + 1, size - 1);
    try {
        if (data[0] & 1) {
            std::istringstream input(text);
            (void)zmractl::PlanCommands({"run", "-"}, zmractl::Target{}, input, (data[0] & 2) != 0);
        } else {
            (void)zmractl::ParseSettings(text);
        }
    } catch (const zmractl::Failure &) {
        // refused, as it should be
    } catch (const std::exception &unexpected) {
        std::fprintf(stderr, "fuzz finding: %s\n", unexpected.what());
        std::abort();
    }
    return 0;
}
