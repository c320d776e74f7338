/*
 * Keeps cameras at the settings of a named profile: it writes them when a camera appears, then
 * puts back values that something else has changed. RunKeeper drives it all from one loop, turning
 * device events into ApplyToAll or FollowListing and elapsed time into CheckValues. Three records
 * carry the state between wakes: listed_ is the last listing, kept_ holds each camera that was
 * applied with the values it read back, and retry_ names those that failed. Each outcome becomes a
 * KeepEntry handed to the log, and a camera's Failure is logged rather than ending the loop.
 */
#include "service/keeper.h"

#include <algorithm>
#include <ctime>

namespace zmractl {
namespace {

using nlohmann::json;

// How long the loop waits when nothing asks it to wake: it wakes anyway
// for a stop or a plug.
constexpr auto kIdleWait = std::chrono::hours(1);

// `verb` goes straight before the value and so brings its own trailing space: with "holds ", an
// item x of 5 that is no known control reads "x holds 5".
std::string DescribeValues(const json &values, const std::string &verb = {}) {
    std::string text;
    for (const auto &item : values.items()) {
        if (!text.empty()) text += ", ";
        const Control *control = FindControl(item.key());
        text += item.key() + " " + verb +
                (control != nullptr ? FormatControlValue(*control, item.value()) : item.value().dump());
    }
    return text;
}

// A value that differs only by the control's rounding counts as held; otherwise each check would
// write it again.
bool Holds(const Control &control, const json &expected, const json &now) {
    return expected == now || WithinRounding(control, expected, now);
}

// The written settings and how they read back, into `entry`.
void Record(const LoadReport &report, KeepEntry &entry) {
    for (const AppliedSetting &setting : report.applied) {
        // This is the value asked for; what the camera made of it goes into `differing`, and only
        // when it was clamped and could be read back.
        entry.written[setting.control->name] = setting.outcome.requested;
        if (setting.outcome.clamped && setting.outcome.held)
            entry.differing[setting.control->name] = *setting.outcome.held;
    }
}

}  // namespace

std::string FormatLogTime(std::chrono::system_clock::time_point time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    // Only the part below a second is kept, as strftime has no field for it: 1234 ms after the
    // epoch gives 234, and the text ends in "00:00:01.234Z".
    const auto millis = std::chrono::duration_cast<std::chrono::milliseconds>(
                            time.time_since_epoch()).count() % 1000;
    std::tm parts{};
#if defined(_WIN32)
    // The two platforms take these arguments in opposite order. Both fill the caller's own struct,
    // where plain gmtime would share a static one.
    gmtime_s(&parts, &seconds);
#else
    gmtime_r(&seconds, &parts);
#endif
    char text[40];
    const size_t length = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &parts);
    // Continues where strftime stopped, after 19 characters for a four-digit year; the 5 added
    // here stay well within the buffer.
    std::snprintf(text + length, sizeof text - length, ".%03dZ", static_cast<int>(millis));
    return text;
}

std::string KeepEntry::ActionWord() const {
    switch (action) {
        case Action::Applied: return "applied";
        case Action::Reapplied: return "reapplied";
        case Action::NoProfile: return "no profile";
        case Action::Gone: return "gone";
        case Action::Failed: return "failed";
    }
    return "failed";
}

json KeepEntry::Json() const {
    json line = {{"command", "keep"}, {"time", FormatLogTime(time)}, {"action", ActionWord()},
                 {"device", camera}, {"name", name}};
    if (!profile.empty()) line["profile"] = profile;
    // Only these two actions write to a camera. They carry both objects even when empty, so a
    // reader of the log can rely on the keys.
    if (action == Action::Applied || action == Action::Reapplied) {
        line["written"] = written;
        line["differing"] = differing;
    }
    if (action == Action::Reapplied) line["changed"] = changed;
    if (!error.empty()) line["error"] = error;
    return line;
}

std::string KeepEntry::Text() const {
    // A failed listing belongs to no camera; the dash keeps the columns of the line in place.
    std::string text = FormatLogTime(time) + " " + (camera.empty() ? "-" : camera) + " " + ActionWord();
    switch (action) {
        case Action::Applied:
        case Action::Reapplied:
            text += " " + profile + ": ";
            if (action == Action::Reapplied) text += "changed elsewhere " + DescribeValues(changed) + "; ";
            text += "wrote " + (written.empty() ? std::string("nothing") : DescribeValues(written));
            text += "; " + std::to_string(differing.size()) + " read back different";
            if (!differing.empty()) text += " (" + DescribeValues(differing, "holds ") + ")";
            break;
        case Action::NoProfile: text += ": '" + profile + "' is not saved for this camera; left as it is"; break;
        case Action::Gone: text += ": " + name; break;
        case Action::Failed: text += ": " + error; break;
    }
    return text;
}

Keeper::Keeper(CameraService &service, const ProfileStore &store, Log log, std::string profile)
    : service_(service), store_(store), log_(std::move(log)), profile_(std::move(profile)) {}

KeepEntry Keeper::Entry(KeepEntry::Action action, const ListedCamera &camera) const {
    KeepEntry entry;
    entry.time = std::chrono::system_clock::now();
    entry.action = action;
    entry.camera = camera.identity;
    entry.name = camera.name;
    entry.profile = profile_;
    return entry;
}

std::vector<ListedCamera> Keeper::List() {
    try {
        return service_.Rescan();
    } catch (const Failure &failure) {
        // The empty camera marks a failure of the listing itself.
        KeepEntry entry = Entry(KeepEntry::Action::Failed, {});
        entry.error = std::string("listing the cameras: ") + failure.what();
        log_(entry);
        return listed_;  // the last listing stands until one works
    }
}

void Keeper::Forget(const std::string &identity) {
    kept_.erase(std::remove_if(kept_.begin(), kept_.end(),
                               [&](const Kept &kept) { return kept.camera.identity == identity; }),
                kept_.end());
}

void Keeper::Apply(const ListedCamera &camera) {
    // Dropping the old record first keeps at most one for each identity, and a camera that now
    // fails or has no profile is no longer checked against old values.
    Forget(camera.identity);
    retry_.erase(camera.identity);
    // Having no profile is not a failure: the camera is not put in retry_, so a later wake does
    // not log it again unless the camera itself changes.
    if (!store_.Exists(camera.identity, profile_)) {
        log_(Entry(KeepEntry::Action::NoProfile, camera));
        return;
    }
    KeepEntry entry = Entry(KeepEntry::Action::Applied, camera);
    try {
        Kept kept{camera, {}, store_.Load(camera.identity, profile_), {}};
        kept.ref = CameraRef{camera.identity, kept.profile.sensorType, kept.profile.sensor};
        // The steady clock is used because the wall clock may be set while the settings are being
        // written.
        const auto started = std::chrono::steady_clock::now();
        const LoadReport report = service_.LoadSettings(kept.ref, kept.profile, false);
        entry.writing = std::chrono::steady_clock::now() - started;
        Record(report, entry);
        // The baseline is what the camera read back, not what was asked. If 300 was asked and the
        // camera holds 255, later checks expect 255 and do not take the clamping for a change.
        for (const AppliedSetting &setting : report.applied)
            if (setting.outcome.held) kept.held[setting.control] = *setting.outcome.held;
        kept_.push_back(std::move(kept));
    } catch (const Failure &failure) {
        entry.action = KeepEntry::Action::Failed;
        entry.error = failure.what();
        // A malformed profile stays malformed until it is saved again, but
        // a camera may not have been ready yet: tried again at the next wake.
        retry_.insert(camera.identity);
    }
    log_(entry);
}

void Keeper::ApplyToAll() {
    listed_ = List();
    for (const ListedCamera &camera : listed_) Apply(camera);
}

void Keeper::FollowListing() {
    // A wake-up that changed nothing (a poll, another device's event) costs
    // no enumeration; the cameras to try again still are.
    bool same = false;
    try {
        // The test of retry_ comes first, so with a camera waiting the devices are not even
        // compared and the work below goes on.
        same = retry_.empty() && SameDevices(listed_, ListSystemDevices());
    } catch (const Failure &) {
        // The listing below tells the failure.
    }
    if (same) return;
    // Kept apart from listed_ until the two have been compared. If the listing fails, List returns
    // the old one, so no camera is taken for unplugged.
    std::vector<ListedCamera> now = List();
    const std::vector<CameraChange> changes = CompareListings(listed_, now);
    listed_ = std::move(now);
    // A changed camera that fails in Apply enters retry_ at once; this set keeps the last loop
    // from trying it a second time in the same wake.
    std::set<std::string> applied;
    for (const CameraChange &change : changes) {
        if (change.kind == CameraChange::Kind::Gone) {
            Forget(change.camera.identity);
            retry_.erase(change.camera.identity);
            log_(Entry(KeepEntry::Action::Gone, change.camera));
        } else {
            Apply(change.camera);
            applied.insert(change.camera.identity);
        }
    }
    for (const ListedCamera &camera : listed_)
        if (retry_.count(camera.identity) != 0 && applied.count(camera.identity) == 0) Apply(camera);
}

void Keeper::Check(Kept &kept) {
    SettingsDocument changed{kept.profile.sensorType, kept.profile.sensor, {}};
    KeepEntry entry = Entry(KeepEntry::Action::Reapplied, kept.camera);
    for (const Setting &setting : kept.profile.settings) {
        const auto held = kept.held.find(setting.control);
        if (held == kept.held.end()) continue;  // cannot be read back
        const json now = service_.Read(kept.ref, *setting.control);
        if (Holds(*setting.control, held->second, now)) continue;
        entry.changed[setting.control->name] = now;
        // Only the settings that moved are written again; the others are left alone.
        changed.settings.push_back(setting);
    }
    if (changed.settings.empty()) return;
    const LoadReport report = service_.LoadSettings(kept.ref, changed, false);
    Record(report, entry);
    // The new readings become the baseline, since a rewritten value may settle differently from
    // the first time.
    for (const AppliedSetting &setting : report.applied)
        if (setting.outcome.held) kept.held[setting.control] = *setting.outcome.held;
    log_(entry);
}

void Keeper::CheckValues() {
    // Collected here and dropped after the loop, because Forget erases from kept_ while the loop
    // is still walking it.
    std::vector<std::string> failed;
    for (Kept &kept : kept_) {
        try {
            Check(kept);
        } catch (const Failure &failure) {
            // An unplugged camera is the listing's to tell.
            if (IsCameraGone(failure)) continue;
            KeepEntry entry = Entry(KeepEntry::Action::Failed, kept.camera);
            entry.error = std::string("checking: ") + failure.what();
            log_(entry);
            failed.push_back(kept.camera.identity);
        }
    }
    // A camera that failed is applied whole again at the next wake.
    for (const std::string &identity : failed) {
        Forget(identity);
        retry_.insert(identity);
    }
}

void RunKeeper(Keeper &keeper, DeviceMonitor &monitor, const KeepLoopOptions &options) {
    using Clock = std::chrono::steady_clock;
    keeper.ApplyToAll();
    Clock::time_point nextCheck = Clock::now() + options.checkEvery.value_or(kIdleWait);
    for (;;) {
        // A check that is overdue, say by 200 ms, would give a negative wait; it becomes zero, so
        // the monitor is polled once and the check follows.
        const auto wait = options.checkEvery
                              ? std::max(Clock::duration::zero(), nextCheck - Clock::now())
                              : Clock::duration(kIdleWait);
        const DeviceMonitor::Event event =
            monitor.Wait(std::chrono::duration_cast<std::chrono::milliseconds>(wait));
        if (event == DeviceMonitor::Event::Stopped) return;
        if (event == DeviceMonitor::Event::Changed || event == DeviceMonitor::Event::Resumed) {
            // Runs before either kind of listing, so what it prepares is in place when the cameras
            // are enumerated.
            if (options.beforeListing) options.beforeListing();
            // After a resume the listing may look the same as before, and FollowListing would then
            // write nothing; ApplyToAll writes to each listed camera regardless.
            if (event == DeviceMonitor::Event::Resumed) keeper.ApplyToAll();
            else keeper.FollowListing();
        }
        // Tested after every event, not only after a timeout, so a steady stream of device events
        // cannot put the checks off.
        if (options.checkEvery && Clock::now() >= nextCheck) {
            keeper.CheckValues();
            // Counted from the end of the check, so one that takes longer than the interval is not
            // followed by another at once.
            nextCheck = Clock::now() + *options.checkEvery;
        }
    }
}

}  // namespace zmractl
