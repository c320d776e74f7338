// The commands over every control by name: controls (also zmractl --all),
// get, set, watch, save and load.
#include "cli/command_registry.h"
#include "service/control_discovery.h"
#include "cli/control_report.h"
#include "service/file_io.h"
#include "cli/interrupt.h"
#include "service/name_match.h"
#include "cli/option_checks.h"
#include "service/settings_document.h"
#include "service/text_format.h"
#include "cli/watch.h"
#include "service/frame_source.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <ctime>
#include <sstream>
#include <thread>

namespace zmractl {
namespace {

using Clock = std::chrono::steady_clock;
// How often a watch looks for Ctrl-C while it waits for the next sample.
constexpr auto kInterruptPoll = std::chrono::milliseconds(20);
// The value column: names are padded to this width in the controls listing, and a longer name
// pushes its own value to the right.
constexpr size_t kNameColumn = 34;
// One size limit for both ways in, a named file and standard input.
constexpr size_t kLargestSettingsFile = kLargestTextInput;

// "gain,exposure" and "gain exposure" alike.
std::vector<std::string> ListItems(const std::vector<std::string> &words) {
    std::vector<std::string> items;
    for (const std::string &word : words) {
        std::istringstream stream(word);
        for (std::string item; std::getline(stream, item, ',');) {
            // Empty pieces are dropped, so "gain,,exposure" gives two items and "," alone gives
            // none: an argument can be present and still name nothing. Order and duplicates are
            // kept.
            if (!item.empty()) items.push_back(item);
        }
    }
    return items;
}

// The id follows in parentheses only where control.set tests true; any other control shows its
// bare name.
std::string ShownName(const Control &control) {
    return control.set ? control.name + " (" + std::to_string(control.id) + ")" : control.name;
}

// One service call reads everything; the text and the JSON are then built side by side from the
// same list, so they cannot disagree on which controls are shown.
class ControlsCommand final : public ReusableCommand<ControlsCommand> {
public:
    std::string Name() const override { return "controls"; }
    bool SelectsSensor() const override { return true; }
    void Define(CLI::App &app) override {
        app.add_flag("--all", all_, "Also the standard properties this camera does not have");
    }

    void Run(Session &session) override {
        std::vector<ControlReading> readings = session.Service().ReadControls(session.Camera());
        AddPropertyRanges(readings, CameraRangeSource(session));
        // The list is cut down before the loop, so the text, the JSON and the failure check at the
        // end all cover the same readings.
        if (!all_) readings = PresentControls(readings);
        nlohmann::json entries = nlohmann::json::array();
        std::string text;
        for (const ControlReading &reading : readings) {
            entries.push_back(ReadingJson(reading));
            std::string name = ShownName(*reading.control);
            // At least one space always follows the name: one of 10 characters is padded to 34,
            // one of 40 to 41.
            name.resize(std::max(name.size() + 1, kNameColumn), ' ');
            if (!text.empty()) text += '\n';
            text += name + DescribeReading(reading);
        }
        session.Out().Result({{"command", Name()},
                              {"sensor", session.CurrentTarget().sensor},
                              {"controls", entries}},
                             text);
        // Thrown only after the result is out, so a failed read changes the exit status but does
        // not hide the values that were read.
        if (AnyReadFailed(readings)) {
            throw Failure(ExitStatus::CameraFailure,
                          Name() + ": some controls could not be read (shown above)");
        }
    }

private:
    bool all_ = false;
};

// Prepare turns the words into controls, and Run reads them in that order, reporting each value
// before the next is read.
class GetCommand final : public ReusableCommand<GetCommand> {
public:
    std::string Name() const override { return "get"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("names", words_, "NAME[,NAME...]: the controls to read")
            ->type_name("NAME[,NAME...]")
            ->required();
    }

    void Prepare(PrepareContext &) override {
        for (const std::string &name : ListItems(words_)) {
            const Control &control = RequireControl(name);
            // A write-only control is refused here, before Run has read any of the others.
            if (!control.readable) {
                throw BadInput(control.name + ": the library cannot read it back, only set it");
            }
            // Only the address is kept, so the control behind the reference must outlive this
            // command. A name given twice is stored and read twice.
            controls_.push_back(&control);
        }
        // An argument of commas alone satisfies required() but leaves no items, so the empty case
        // has to be caught here.
        if (controls_.empty()) throw BadInput("no control named");
    }

    void Run(Session &session) override {
        for (const Control *control : controls_) {
            // The same label goes to the read and to the report, so an error and a printed value
            // name the control alike.
            const std::string label = SensorLabel(*control, session, control->name);
            ReportReading(session, Name(), *control, label, ReadLabelled(session, *control, label));
        }
    }

private:
    std::vector<std::string> words_;
    std::vector<const Control *> controls_;
};

// True for whatever stat can reach, a directory included, and it follows symbolic links. False
// also covers a path that stat cannot examine, for instance for lack of permission; a load then
// leaves the file to Run.
bool FileExists(const std::string &path) {
    struct stat status {};
    return stat(path.c_str(), &status) == 0;
}

// "color-gain=1,2,3" splits at the commas into "color-gain=1", "2", "3":
// say how the three gains are written instead of "'2' is not NAME=VALUE".
std::string ColorGainsTyped(const Control &control, const std::string &item,
                            const std::vector<std::string> &words) {
    // The caller has already made sure that item holds an '='. Without one, npos + 1 wraps to 0
    // and the whole item would come back as the value.
    const std::string value = item.substr(item.find('=') + 1);
    // A colon means the gains already have the A:B:C form, and other controls take their value as
    // it stands.
    if (control.name != "color-gain" || value.find(':') != std::string::npos) return value;
    for (const std::string &word : words) {
        const size_t at = word.find(item);
        // Only a word in which a comma directly follows the item can have been split there. The
        // size test comes first so that the index stays inside the word; an item at the end of its
        // word goes on to the normal value check.
        if (at == std::string::npos || word.size() <= at + item.size() || word[at + item.size()] != ',') continue;
        // Takes everything after the '=' and then cuts off a following NAME=VALUE:
        // "color-gain=1,2,3,gain=5" gives "1,2,3,gain=5", whose next '=' belongs to gain, so the
        // text ends at the comma before it and "1,2,3" remains. The message then suggests "1:2:3".
        std::string rest = word.substr(at + item.find('=') + 1);
        const size_t next = rest.find('=');
        if (next != std::string::npos) rest = rest.substr(0, rest.rfind(',', next));
        std::string colons = rest;
        for (char &c : colons) {
            if (c == ',') c = ':';
        }
        throw BadInput(control.name + ": '" + rest + "': the three gains are A:B:C, use " + colons);
    }
    return value;
}

// Prepare resolves and parses all settings into settings_; Run writes them in the order typed.
// Nothing is undone when a write fails, so the settings before it stay written.
class SetCommand final : public ReusableCommand<SetCommand> {
public:
    std::string Name() const override { return "set"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("settings", words_,
                       "NAME=VALUE[,NAME=VALUE...]; colour gains as color-gain=A:B:C")
            ->required();
    }

    // Every name and value is checked before the first one is written.
    void Prepare(PrepareContext &) override {
        for (const std::string &item : ListItems(words_)) {
            // The first '=' is the separator; a later one stays part of the value, and "gain="
            // passes an empty value on to the parser.
            const size_t equals = item.find('=');
            if (equals == std::string::npos) {
                throw BadInput("'" + item + "' is not NAME=VALUE");
            }
            const Control &control = RequireControl(item.substr(0, equals));
            // ColorGainsTyped gets the original words because ListItems has already cut at the
            // commas. It runs first, so its hint comes before ParseControlValue can judge the lone
            // "1" left of "1,2,3".
            settings_.push_back({&control, ParseControlValue(control, ColorGainsTyped(control, item, words_))});
        }
        // As in get, commas alone count as an argument but give no items.
        if (settings_.empty()) throw BadInput("nothing to set");
    }

    void Run(Session &session) override {
        for (const Setting &setting : settings_) {
            const Control &control = *setting.control;
            const std::string label = SensorLabel(control, session, control.name);
            // Each outcome is reported before the next control is written, so the output shows how
            // far a run came.
            ReportSet(session, Name(), control, label,
                      WriteLabelled(session, control, label, setting.value));
        }
    }

private:
    std::vector<std::string> words_;
    std::vector<Setting> settings_;
};

// Parses and checks the request only; the sampling itself is in WatchControls, which takes plain
// arguments and does not depend on this class.
class WatchCommand final : public ReusableCommand<WatchCommand> {
public:
    std::string Name() const override { return "watch"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("names", words_, "NAME[,NAME...]: the controls to poll; mean-luma: the "
                                        "picture's mean luminance")
            ->type_name("NAME[,NAME...]")
            ->required();
        // The lower bound matters to WatchControls, which divides by the rate to get its period.
        app.add_option("--rate", rateHz_, "Samples per second, 0.1 to 100 (5 by default)")
            ->check(FiniteBetween(kLowestWatchRateHz, kHighestWatchRateHz));
        // CLI11 runs a transform ahead of the checks although it is added last here, so
        // DecimalOrHex sees the typed text first and the range is tested on its result. Without
        // the option count_ stays empty, which means no limit.
        app.add_option("--count", count_, "Stop after this many samples (else at Ctrl-C)")
            ->check(CLI::Range(1, INT_MAX))
            ->transform(DecimalOrHex());
    }

    void Prepare(PrepareContext &) override {
        for (const std::string &name : ListItems(words_)) {
            // The mean luminance comes from the picture and not from a control, so it must be
            // caught before RequireControl looks the name up. It only raises a flag, and naming it
            // twice changes nothing.
            if (name == kMeanLuma) {
                meanLuma_ = true;
                continue;
            }
            if (name == kMeanLuma) {
                meanLuma_ = true;
                continue;
            }
            const Control &control = RequireControl(name);
            if (!control.readable) {
                throw BadInput(control.name + ": the library cannot read it back, only set it");
            }
            controls_.push_back(&control);
        }
    }

    void Run(Session &session) override {
        WatchControls(session, Name(), controls_, rateHz_, count_, meanLuma_);
    }

private:
    std::vector<std::string> words_;
    std::vector<const Control *> controls_;
    bool meanLuma_ = false;
    double rateHz_ = kDefaultWatchRateHz;
    std::optional<int> count_;
};

// The target is checked in Prepare, and Run has the complete document in hand before it touches
// the file, so a failed camera read leaves an existing file as it was.
class SaveCommand final : public ReusableCommand<SaveCommand> {
public:
    std::string Name() const override { return "save"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("file", file_, "The settings file to write; '-' for standard output")
            ->required();
    }

    void Prepare(PrepareContext &context) override {
        if (file_ != "-") {
            CheckWritableTarget(file_);
        } else if (context.json) {
            throw BadInput("'-' and --json would both write to standard output");
        }
    }

    void Run(Session &session) override {
        const nlohmann::json document = session.Service().SaveSettings(session.Camera());
        const std::string text = document.dump(2) + "\n";
        if (file_ == "-") {
            session.Out().Bytes(text);
            // No summary follows, so standard output holds the document alone and can be piped
            // into "load -".
            return;
        }
        WriteFileSafely(file_, text);
        // SaveSettings has to put a "settings" member into the document: at() throws when the key
        // is absent.
        const size_t count = document.at("settings").size();
        session.Out().Result({{"command", Name()}, {"file", file_}, {"settings", count}},
                             Name() + ": " + Counted(count, "setting") + " to " + file_);
    }

private:
    std::string file_;
};

// document_ links the two phases: Prepare fills it from standard input or from a file that exists,
// and Run replaces it when the source is a file.
class LoadCommand final : public ReusableCommand<LoadCommand> {
public:
    std::string Name() const override { return "load"; }
    bool SelectsSensor() const override { return true; }

    void Define(CLI::App &app) override {
        app.add_option("file", file_, "The settings file; '-' reads standard input")->required();
        app.add_flag("--dry-run", dryRun_, "Check the file and show what would be written");
    }

    // Standard input can only be read here, in the order of the commands.
    // A file that is there already is checked here too, so that a bad one
    // stops the run before anything is written; it is read and checked
    // again when the load runs, so that a save earlier in the same run or
    // script can write it (or a file that does not exist yet). Either way
    // the whole document is checked before any setting is written.
    void Prepare(PrepareContext &context) override {
        // Must be set before the checks below, which compare the document with it; the second
        // check in Run uses the same value.
        sensorType_ = context.target.sensorType;
        if (file_ == "-") {
            Check(ReadStream(context.input.Take("a settings file (load -)"), "<stdin>", kLargestSettingsFile));
        } else if (FileExists(file_)) {
            CheckFile();
        }
    }

    void Run(Session &session) override {
        // Standard input cannot be read twice, so its document is still the one from Prepare. A
        // file that was missing then must exist by now.
        if (file_ != "-") CheckFile();
        LoadReport report;
        try {
            report = session.Service().LoadSettings(session.Camera(), document_, dryRun_);
        } catch (const Failure &failure) {
            // A lost camera goes up as the original exception. The wrapping below builds a new
            // Failure that carries over only the status, the text and the result code.
            if (IsCameraGone(failure)) throw;
            throw Failure(failure.Status(), Name() + ": " + Shown() + ": " + failure.what(),
                          failure.ResultCode());
        }
        std::string text;
        for (const std::string &line : report.Lines(Shown()))
            text += (text.empty() ? "" : "\n") + Name() + ": " + line;
        nlohmann::json settings = nlohmann::json::array();
        // A dry run lists each planned setting with the value it would write; a real load lists
        // the outcomes recorded for the settings it applied.
        if (report.dryRun) {
            for (const Setting &setting : report.planned)
                settings.push_back({{"name", setting.control->name}, {"requested", setting.value}});
        } else {
            for (const AppliedSetting &setting : report.applied)
                settings.push_back(SetObject(session, Name(), *setting.control, setting.outcome));
        }
        nlohmann::json result = {{"command", Name()},
                                 {"file", file_},
                                 {"dry_run", report.dryRun},
                                 {"written", report.applied.size()},
                                 {"settings", settings}};
        // Left out of a dry run, where nothing was written and there is nothing to compare.
        if (!report.dryRun) result["differed"] = report.differing;
        session.Out().Result(result, text);
    }

private:
    void CheckFile() {
        const std::vector<uint8_t> bytes = ReadWholeFile(file_, kLargestSettingsFile);
        Check(std::string(bytes.begin(), bytes.end()));
    }

    // Parsing comes first because the sensor type is tested on the parsed document. Whatever
    // status a Failure had, it leaves here as bad input with the source's name in front.
    void Check(const std::string &text) {
        try {
            document_ = ParseSettings(text);
            RequireSensorType(document_, sensorType_);
        } catch (const Failure &failure) {
            throw BadInput(Shown() + ": " + failure.what());
        }
    }

    // For messages only; the JSON result gives file_ as typed, so '-' stays '-' there.
    std::string Shown() const { return file_ == "-" ? "<stdin>" : file_; }

    std::string file_;
    bool dryRun_ = false;
    SettingsDocument document_;
    int32_t sensorType_ = 0;
};

// Shared by the help of get, set and watch. Only the intro is wrapped, so the list of controls
// keeps its own line breaks.
std::string Listed(const char *intro) {
    return Wrap(intro) + "\nControls (names do not depend on case; '-' and '_' do not count):\n" +
           ControlRangesHelp();
}

}  // namespace

std::string SampleTime() {
    // One reading of the clock feeds both the seconds and the milliseconds. Two readings could
    // fall on either side of a full second and give a time nearly a second off.
    const auto now = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    // The part within the current second: 12345 ms since the epoch leaves 345.
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() %
        1000;
    std::tm utc{};
#if defined(_WIN32)
    // The Microsoft function takes the result first and the time second, the reverse of gmtime_r.
    // Both fill the caller's struct, not a shared static one.
    gmtime_s(&utc, &seconds);
#else
    gmtime_r(&seconds, &utc);
#endif
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &utc);
    char withMillis[48];
    // Padded to three digits, so 42 ms shows as ".042Z" and the text keeps its width from sample
    // to sample.
    std::snprintf(withMillis, sizeof withMillis, "%s.%03dZ", text, static_cast<int>(millis));
    return withMillis;
}

namespace {

// The picture of the session's camera, opened once for the whole watch.
class LumaMeter {
public:
    // Throws unless the source has started, so a LumaMeter that exists always has a running source
    // and the other methods use source_ without a test.
    LumaMeter(Session &session, double rateHz) {
        const ListedCamera *camera = session.Service().Find(session.Camera().identity);
        if (camera == nullptr) throw CameraGoneFailure(session.Camera().identity);
        source_ = OpenFrameSource(*camera, session.Sim());
        FrameOptions options;
        // The source is asked for at least one frame per second, however slow the watch. At 0.1 Hz
        // the samples are 10 s apart, and frames at that pace could take longer than the 5 s that
        // Read waits.
        options.maxFps = std::max(rateHz, 1.0);
        const FrameStatus status = source_->Start(options);
        if (!status.ok()) throw Failure(ExitStatus::CameraFailure, std::string(kMeanLuma) + ": " + status.message);
    }
    // The watch holds the meter as a local object, so the source is also stopped when an exception
    // from a read ends the watch.
    ~LumaMeter() { source_->Stop(); }

    double Read() {
        Frame frame;
        const FrameStatus status = NewestFrame(*source_, frame, kFrameWaitMs);
        if (!status.ok()) throw Failure(ExitStatus::CameraFailure, std::string(kMeanLuma) + ": " + status.message);
        const double mean = MeanLuma(*frame.jpeg);
        // A negative mean is the sign of a failed decode; a wholly black picture gives 0 and
        // passes.
        if (mean < 0) throw Failure(ExitStatus::CameraFailure, std::string(kMeanLuma) + ": a frame could not be decoded");
        // Rounds to two decimals, 118.4567 to 118.46, so the JSON number agrees with the text
        // printed from it.
        return std::round(mean * 100) / 100;
    }

private:
    static constexpr int kFrameWaitMs = 5000;
    std::unique_ptr<FrameSource> source_;
};

}  // namespace

void WatchControls(Session &session, const std::string &command,
                   const std::vector<const Control *> &controls, double rateHz,
                   std::optional<int> count, bool meanLuma) {
    std::optional<LumaMeter> luma;
    // The picture is opened only when asked for, and before the first sample, so a camera that
    // cannot deliver it fails before any line is printed.
    if (meanLuma) luma.emplace(session, rateHz);
    InterruptScope interrupt;
    // The time between samples: 200 ms at 5 Hz, 10 s at 0.1 Hz. The rate must be above zero.
    const auto period =
        std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / rateHz));
    auto next = Clock::now();
    for (int sample = 1; !interrupt.Interrupted(); ++sample) {
        // Taken before the reads and used for both forms of output, so it marks the start of the
        // sample, not its end.
        const std::string time = SampleTime();
        nlohmann::json values = nlohmann::json::object();
        std::string text = time;
        for (const Control *control : controls) {
            const std::string label = SensorLabel(*control, session, control->name);
            const nlohmann::json value = ReadLabelled(session, *control, label);
            // A control named twice is read twice and appears twice in the text, while the JSON
            // object keeps one entry with the later value.
            values[control->name] = value;
            text += "  " + label + ": " + FormatControlValue(*control, value);
        }
        if (luma) {
            const double mean = luma->Read();
            values[kMeanLuma] = mean;
            char shown[32];
            std::snprintf(shown, sizeof shown, "%.2f", mean);
            text += std::string("  ") + kMeanLuma + ": " + shown;
        }
        session.Out().LiveResult({{"command", command},
                                  {"sample", sample},
                                  {"time", time},
                                  {"sensor", session.CurrentTarget().sensor},
                                  {"values", values}},
                                 text);
        // Tested before the wait, so the last sample ends the watch at once; a count of 1 never
        // sleeps.
        if (count && sample >= *count) break;
        // Counts on from the time this sample was due, not from now, so the time spent reading
        // does not add up: at 5 Hz samples are due at 0, 200 and 400 ms. After a slow read the
        // next samples follow without a pause until the schedule is caught up.
        next += period;
        while (!interrupt.Interrupted() && Clock::now() < next) {
            // Sleeps in short steps so that Ctrl-C is noticed within about 20 ms, even with
            // seconds to go. The last step is only the time left; should that have turned negative
            // since the test, sleep_for returns at once.
            std::this_thread::sleep_for(
                std::min<Clock::duration>(kInterruptPoll, next - Clock::now()));
        }
    }
    // Both ways out of the loop, the count and Ctrl-C, pass through here.
    session.Out().EndLive();
}

// Each entry holds a factory and not a command, because the commands keep their parsed words and
// controls in members: every use in a run or script needs its own object.
void AddControlCommands(std::vector<CommandEntry> &commands) {
    commands.push_back({"controls", "The camera's controls with their values [--all]",
                        [] { return std::make_unique<ControlsCommand>(); },
                        "Reads every control once and lists those the camera has; --all also "
                        "lists the standard properties it lacks, as \"not supported by this "
                        "camera\". Where the system gives them (Linux: the camera's V4L2 "
                        "node), a standard property shows its min, max, step, default, flags "
                        "and menu entries. ae and awb are write only. Standard properties also "
                        "answer to their V4L2 names (zoom_absolute, white_balance_temperature)."});
    commands.push_back({"get", "Read controls by name: get NAME[,NAME...]",
                        [] { return std::make_unique<GetCommand>(); },
                        HelpText([] { return Listed("Prints each control's value, in the order given."); })});
    commands.push_back(
        {"set", "Set controls by name: set NAME=VALUE[,NAME=VALUE...]",
         [] { return std::make_unique<SetCommand>(); },
         HelpText([] {
             return Listed("Every name and value is checked first; then each is set and read back: the "
                           "output gives what was asked and what the camera holds, and says \"clamped "
                           "to\" when the camera holds more than rounding away from it.");
         })});
    commands.push_back({"watch", "Poll controls: watch NAME[,NAME...] [--rate HZ] [--count N]",
                        [] { return std::make_unique<WatchCommand>(); },
                        HelpText([] {
                            return Listed("One line per sample with the time (UTC) and each value, or one "
                                          "JSON object per sample with --json; Ctrl-C ends it and the run "
                                          "goes on.");
                        })});
    commands.push_back(
        {"save", "Save every readable and writable setting to a JSON file",
         [] { return std::make_unique<SaveCommand>(); },
         "Writes exposure, gain, colour gains, both GPIO pins and the standard properties the "
         "camera answered, as a document with \"schema\": 1. The file is replaced whole or not "
         "at all."});
    commands.push_back(
        {"load", "Put the settings of a saved file back: load FILE [--dry-run]",
         [] { return std::make_unique<LoadCommand>(); },
         "Checks the whole file first (schema version, names, ranges, sensor type); nothing "
         "is written when any of it is wrong. Then writes the processing-unit properties, "
         "the camera-terminal properties, exposure, gain, colour gains, GPIO 1 and GPIO 2, "
         "in that order, reads each back and reports what differs. --dry-run shows what "
         "would be written and writes nothing."});
}

}  // namespace zmractl
