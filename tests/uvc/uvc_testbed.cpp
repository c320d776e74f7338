/*
 * Simulates UVC cameras for tests on top of umockdev, from the USB descriptors and sysfs entries
 * down to the answers that ioctls on /dev/videoN receive. UvcTestbed builds the device tree and
 * keeps one FakeNode per video node; umockdev hands a node's ioctls to OnIoctl, and Handle fills a
 * record, picks an answer, logs the record and completes the request. Extension-unit queries first
 * pass the checks uvcvideo would make, then reach a scripted reply or the simulated camera. Tests
 * change a node's state while ioctls may be running, so both sides take the node's lock. A node's
 * ioctl handler is attached before its sysfs entry and device file appear.
 */
#include "uvc_testbed.h"

#include "sim_wire.h"
#include "uvc_streaming_driver.h"

#include <umockdev.h>

#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <linux/usb/video.h>
#include <linux/uvcvideo.h>
#include <linux/videodev2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <tuple>

namespace zmra::test {

// UvcDescriptors copies these bytes into the unit's descriptor in this order, and AddStreamNodes
// compares all 16 to decide which capture node gets a simulated camera.
const uint8_t kVendorUnitGuid[16] = {0xAD, 0xCC, 0xB1, 0xC2, 0xF6, 0xAB, 0xB8, 0x48,
                                     0x8E, 0x37, 0x32, 0xD4, 0xF3, 0xA3, 0xFE, 0xEC};
// Another vendor's unit on the same interface.
const uint8_t kOtherUnitGuid[16] = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80,
                                    0x90, 0xA0, 0xB0, 0xC0, 0xD0, 0xE0, 0xF0, 0x01};

namespace {

// USB descriptors are little-endian, so the low byte goes first: 0x1234 is appended as 0x34, 0x12.
void Put16(std::vector<uint8_t> &out, uint16_t value) {
    out.push_back(static_cast<uint8_t>(value));
    out.push_back(static_cast<uint8_t>(value >> 8));
}

void Append(std::vector<uint8_t> &out, std::initializer_list<uint8_t> bytes) {
    out.insert(out.end(), bytes.begin(), bytes.end());
}

// The control lengths of the simulated camera's extension unit.
const std::map<uint8_t, uint16_t> kCameraLengths = {{2, 64}, {3, 64}, {10, 1}, {11, 16}, {12, 64}};

// The format must consume exactly one unsigned value, and the result is cut at 31 characters.
// "%04x\n" with 0x46d gives "046d" and a newline, the form of a sysfs id attribute.
std::string Format(const char *format, unsigned value) {
    char text[32];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

}  // namespace

// Returns what sysfs shows as "descriptors": the 18-byte device descriptor followed by one full
// configuration. The order of `units` matters, since the units in the chain are linked in that
// order. Terminal ids 1 and 5 and processing unit id 2 are taken, so a unit needs another id.
std::vector<uint8_t> UvcDescriptors(uint16_t vendor, uint16_t product, uint8_t controlInterface,
                                    const std::vector<ExtensionUnitSpec> &units, int streams) {
    std::vector<uint8_t> streamingInterfaces;
    // Streaming interfaces are numbered directly after the control interface: control interface 0
    // with two streams gives 1 and 2. The association descriptor below relies on this, as it names
    // a first interface and a count.
    for (int i = 0; i < streams; ++i) streamingInterfaces.push_back(static_cast<uint8_t>(controlInterface + 1 + i));
    // Class-specific VideoControl descriptors: header, terminals and units.
    std::vector<uint8_t> control;
    // The header is 12 fixed bytes plus one interface number per stream, hence its variable length
    // byte. The two zeros at offsets 5 and 6 are the total length, filled in once the units are
    // appended.
    Append(control, {static_cast<uint8_t>(12 + streams), 0x24, 0x01, 0x10, 0x01, 0, 0, 0x80, 0x8D, 0x5B, 0x00,
                     static_cast<uint8_t>(streams)});
    control.insert(control.end(), streamingInterfaces.begin(), streamingInterfaces.end());
    Append(control, {0x12, 0x24, 0x02, 0x01, 0x01, 0x02, 0x00, 0x00, 0, 0, 0, 0, 0, 0, 0x03, 0x0A, 0x00, 0x00});
    Append(control, {0x0B, 0x24, 0x05, 0x02, 0x01, 0x00, 0x40, 0x02, 0x7F, 0x17, 0x00});
    // A unit out of the chain takes its input from an entity that does not
    // exist: neither uvcvideo's backward nor its forward scan reaches it.
    constexpr uint8_t kNoEntity = 0x7F;
    uint8_t source = 0x02;  // the processing unit
    for (const ExtensionUnitSpec &unit : units) {
        // The length 27 is 4 bytes here, 16 of GUID and 7 after it. The bitmap of supported
        // controls is two bytes wide, so a unit can declare selectors 1 to 16.
        Append(control, {27, 0x24, 0x06, unit.unitId});
        control.insert(control.end(), unit.guid, unit.guid + 16);
        Append(control, {0x10, 0x01, unit.inChain ? source : kNoEntity, 0x02,
                         static_cast<uint8_t>(unit.controls), static_cast<uint8_t>(unit.controls >> 8), 0x00});
        // Moves the end of the chain on. With units 3 (in chain), 4 (out) and 6 (in chain), unit 3
        // reads from 2, unit 4 from 0x7F, unit 6 from 3, and the output terminal from 6.
        if (unit.inChain) source = unit.unitId;
    }
    Append(control, {0x09, 0x24, 0x03, 0x05, 0x01, 0x01, 0x00, source, 0x00});
    const auto controlLength = static_cast<uint16_t>(control.size());
    // The total covers the header and all units and terminals. One stream and one extension unit
    // give 13 + 18 + 11 + 27 + 9 = 78, stored as 0x4E, 0x00.
    control[5] = static_cast<uint8_t>(controlLength);
    control[6] = static_cast<uint8_t>(controlLength >> 8);

    std::vector<uint8_t> configuration;
    Append(configuration, {0x09, 0x02, 0, 0, static_cast<uint8_t>(1 + streams), 0x01, 0x00, 0x80, 0xFA});
    // The interface association groups the control interface with its streaming interfaces into
    // one video function. The class triple 0xEF, 0x02, 0x01 in the device descriptor announces
    // that such associations are used.
    Append(configuration, {0x08, 0x0B, controlInterface, static_cast<uint8_t>(1 + streams), 0x0E, 0x03, 0x00, 0x02});
    Append(configuration, {0x09, 0x04, controlInterface, 0x00, 0x01, 0x0E, 0x01, 0x00, 0x02});
    configuration.insert(configuration.end(), control.begin(), control.end());
    Append(configuration, {0x07, 0x05, 0x83, 0x03, 0x10, 0x00, 0x08});
    Append(configuration, {0x05, 0x25, 0x03, 0x10, 0x00});
    for (uint8_t streaming : streamingInterfaces) {
        Append(configuration, {0x09, 0x04, streaming, 0x00, 0x00, 0x0E, 0x02, 0x00, 0x00});
        Append(configuration, {0x0E, 0x24, 0x01, 0x01, 0x0E, 0x00, 0x81, 0x00, 0x05, 0x00, 0x00, 0x00, 0x01, 0x00});
    }
    const auto total = static_cast<uint16_t>(configuration.size());
    // The total length can be known only now. With one stream and one extension unit it is 139
    // bytes, written as 0x8B, 0x00 over the placeholders at offsets 2 and 3.
    configuration[2] = static_cast<uint8_t>(total);
    configuration[3] = static_cast<uint8_t>(total >> 8);

    std::vector<uint8_t> all = {0x12, 0x01, 0x00, 0x02, 0xEF, 0x02, 0x01, 0x40};
    Put16(all, vendor);
    Put16(all, product);
    Append(all, {0x00, 0x01, 0x01, 0x02, 0x00, 0x01});
    all.insert(all.end(), configuration.begin(), configuration.end());
    return all;
}

// ---- FakeNode ---------------------------------------------------------------

FakeNode::~FakeNode() {
    // Gives back the reference that Create returned in AttachCamera; a node without a vendor unit
    // has no camera.
    if (camera_ != nullptr) camera_->Release();
}

// `vendor` is the one unit whose queries get answered, while `units` is the full list the driver
// checks look a unit up in. The call resets the control lengths to the camera's own, so
// SetControlLength has to come after it.
void FakeNode::AttachCamera(const ExtensionUnitSpec &vendor, const std::vector<ExtensionUnitSpec> &units) {
    std::lock_guard<std::mutex> guard(lock_);
    camera_ = sim::SimCamera::Create();
    vendorUnit_ = vendor;
    units_ = units;
    lengths_ = kCameraLengths;
}

// Takes effect only before the selector's first query that gets past the unit checks, because the
// driver side then keeps the value. A selector without an entry gets 0x03, which allows both GET
// and SET.
void FakeNode::SetControlInfo(uint8_t selector, uint8_t info) {
    std::lock_guard<std::mutex> guard(lock_);
    infos_[selector] = info;
}

// Later queries of this selector end in ENOENT unless the control was already initialised, in
// which case the kept information goes on being used.
void FakeNode::FailControlInit(uint8_t selector) {
    std::lock_guard<std::mutex> guard(lock_);
    initFails_[selector] = true;
}

// Applies to successful GET_CUR replies, and only where `bytes` is below the requested size.
// AnswerQuery does the cutting, for scripted replies and camera replies alike.
void FakeNode::ShortenReplies(uint8_t selector, size_t bytes, ShortReply how) {
    std::lock_guard<std::mutex> guard(lock_);
    shortened_[selector] = Shortened{bytes, how};
}

// Changes what the device reports, not what the driver has already learnt. If a control of 64
// bytes is set to 32 after its first use, GET_LEN answers 32 while GET_CUR still has to ask for
// 64.
void FakeNode::SetControlLength(uint8_t selector, uint16_t length) {
    std::lock_guard<std::mutex> guard(lock_);
    lengths_[selector] = length;
}

// From now on the script stands in for the camera on this selector: reads return these bytes, and
// writes succeed without reaching the camera. The driver's checks still come first.
void FakeNode::ScriptControl(uint8_t selector, std::vector<uint8_t> reply) {
    std::lock_guard<std::mutex> guard(lock_);
    scripted_[selector] = std::move(reply);
}

// Also creates the control: a cid that was never set here is answered with EINVAL. The value is
// stored directly, without the lock that an automatic mode puts on an ioctl.
void FakeNode::SetControl(uint32_t cid, int32_t value) {
    std::lock_guard<std::mutex> guard(lock_);
    controls_[cid] = value;
}

std::optional<int32_t> FakeNode::Control(uint32_t cid) const {
    std::lock_guard<std::mutex> guard(lock_);
    const auto found = controls_.find(cid);
    if (found == controls_.end()) return std::nullopt;
    return found->second;
}

// The node keeps a plain pointer and never frees it, so the driver must outlive the ioctls that
// reach this node.
void FakeNode::AttachStreaming(StreamingDriver *driver) {
    std::lock_guard<std::mutex> guard(lock_);
    streaming_ = driver;
}

// Faults are tried in the order they were injected, and the first that fires decides the error.
void FakeNode::InjectFault(const IoctlFault &fault) {
    std::lock_guard<std::mutex> guard(lock_);
    faults_.push_back(fault);
}

// Ioctls from here on fail with ENODEV, though they are still logged. There is no way back; a
// camera that is plugged in again gets a new FakeNode.
void FakeNode::Unplug() {
    std::lock_guard<std::mutex> guard(lock_);
    unplugged_ = true;
}

std::vector<IoctlRecord> FakeNode::Log() const {
    std::lock_guard<std::mutex> guard(lock_);
    return log_;
}

// Reads and empties the log under one lock, so an ioctl arriving in between is not lost, as it
// could be with Log followed by ClearLog.
std::vector<IoctlRecord> FakeNode::TakeLog() {
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<IoctlRecord> taken;
    taken.swap(log_);
    return taken;
}

// Takes no lock of its own because Log does; the mutex is not recursive, so locking here as well
// would deadlock.
std::vector<IoctlRecord> FakeNode::Queries() const {
    std::vector<IoctlRecord> queries;
    for (const IoctlRecord &record : Log())
        if (record.request == UVCIOC_CTRL_QUERY) queries.push_back(record);
    return queries;
}

void FakeNode::ClearLog() {
    std::lock_guard<std::mutex> guard(lock_);
    log_.clear();
    if (camera_ != nullptr) camera_->ClearLog();
}

// `self` is the FakeNode pointer given to g_signal_connect, so the node must stay at its address
// while the handler exists. TRUE tells umockdev that the request has been dealt with, even when
// the answer is an error.
int FakeNode::OnIoctl(UMockdevIoctlBase *, UMockdevIoctlClient *client, void *self) {
    static_cast<FakeNode *>(self)->Handle(client);
    return TRUE;
}

// Returns the errno to inject, or 0 for none, and uses up the fault's counters; the caller holds
// the lock. A negative `times` never runs out. With skip 1 and times 2, the first matching ioctl
// passes, the second and third fail, and the fourth passes.
int FakeNode::FaultFor(const IoctlRecord &record) {
    for (IoctlFault &fault : faults_) {
        if (fault.times == 0) continue;
        // A criterion that is not set matches anything, so a fault without criteria hits whichever
        // ioctl consults the faults next.
        if (fault.request && *fault.request != record.request) continue;
        if (fault.query && *fault.query != record.query) continue;
        if (fault.selector && *fault.selector != record.selector) continue;
        if (fault.cid && *fault.cid != record.cid) continue;
        // A skipped match counts down and the search goes on, so a later fault can still fire for
        // the same ioctl. Once a fault fires, those after it are not counted down.
        if (fault.skip > 0) {
            --fault.skip;
            continue;
        }
        if (fault.times > 0) --fault.times;
        return fault.error;
    }
    return 0;
}

// Runs for each ioctl on the node: resolve the caller's memory, fill the record, let an injected
// fault go first, then compute the answer. QUERYCAP and QUERYMENU are answered without consulting
// the faults. A request no branch takes ends in ENOTTY, as from a driver that does not know it.
void FakeNode::Handle(UMockdevIoctlClient *client) {
    const unsigned long request = umockdev_ioctl_client_get_request(client);
    UMockdevIoctlData *arg = umockdev_ioctl_client_get_arg(client);
    std::vector<UMockdevIoctlData *> resolved;
    // The memory a pointer at `offset` of `parent` points to, copied here
    // and written back to the caller when the ioctl completes.
    auto resolveData = [&](UMockdevIoctlData *parent, size_t offset, size_t length) -> UMockdevIoctlData * {
        UMockdevIoctlData *data = umockdev_ioctl_data_resolve(parent, offset, length, nullptr);
        // Each resolved block is kept so that its reference can be dropped once the ioctl is
        // complete.
        if (data != nullptr) resolved.push_back(data);
        return data;
    };
    auto resolve = [&](UMockdevIoctlData *parent, size_t offset, size_t length) -> uint8_t * {
        UMockdevIoctlData *data = resolveData(parent, offset, length);
        return data != nullptr ? data->data : nullptr;
    };

    std::lock_guard<std::mutex> guard(lock_);
    IoctlRecord record;
    record.request = request;
    int error = ENOTTY;
    // Tested before all else, so an unplugged node gives ENODEV even for requests it would not
    // otherwise know.
    if (unplugged_) {
        error = ENODEV;
    } else if (request == VIDIOC_QUERYCAP) {
        auto *capability = reinterpret_cast<v4l2_capability *>(resolve(arg, 0, sizeof(v4l2_capability)));
        std::memset(capability, 0, sizeof *capability);
        std::snprintf(reinterpret_cast<char *>(capability->driver), sizeof capability->driver, "uvcvideo");
        std::snprintf(reinterpret_cast<char *>(capability->card), sizeof capability->card, "%s", devnode_.c_str());
        // By V4L2 convention device_caps describes this node alone and capabilities the whole
        // device. A metadata node thus also shows V4L2_CAP_VIDEO_CAPTURE in capabilities, and a
        // caller has to read device_caps to tell the nodes apart.
        capability->device_caps = caps_;
        capability->capabilities = caps_ | V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_META_CAPTURE | V4L2_CAP_DEVICE_CAPS;
        error = 0;
    } else if (request == UVCIOC_CTRL_QUERY && camera_ != nullptr) {
        // Resolved in two steps: first the structure, then the buffer its `data` member points to,
        // whose length is known only from the structure.
        UMockdevIoctlData *structure = resolveData(arg, 0, sizeof(uvc_xu_control_query));
        auto *query = reinterpret_cast<uvc_xu_control_query *>(structure->data);
        record.unit = query->unit;
        record.selector = query->selector;
        record.query = query->query;
        record.size = query->size;
        uint8_t *data =
            query->size > 0 ? resolve(structure, offsetof(uvc_xu_control_query, data), query->size) : nullptr;
        // The bytes of a write are recorded before any check, so a refused or faulted write still
        // shows in the log what was sent.
        if (query->query == UVC_SET_CUR && data != nullptr) record.data.assign(data, data + query->size);
        // An injected fault comes before the driver's checks, so a query that fails this way does
        // not count as the control's first use.
        error = FaultFor(record);
        if (error == 0) error = AnswerQuery(record, data);
    } else if (request == VIDIOC_QUERYMENU) {
        error = AnswerQueryMenu(resolve(arg, 0, sizeof(v4l2_querymenu)));
    } else if (request == VIDIOC_G_CTRL || request == VIDIOC_S_CTRL) {
        auto *control = reinterpret_cast<v4l2_control *>(resolve(arg, 0, sizeof(v4l2_control)));
        record.cid = control->id;
        record.value = control->value;
        error = FaultFor(record);
        if (error == 0) error = AnswerControl(record, request == VIDIOC_S_CTRL);
        if (error == 0) control->value = record.value;
    } else if (request == VIDIOC_S_EXT_CTRLS) {
        UMockdevIoctlData *structure = resolveData(arg, 0, sizeof(v4l2_ext_controls));
        auto *controls = reinterpret_cast<v4l2_ext_controls *>(structure->data);
        auto *each = controls->count > 0
                         ? reinterpret_cast<v4l2_ext_control *>(resolve(structure, offsetof(v4l2_ext_controls, controls),
                                                                        controls->count * sizeof(v4l2_ext_control)))
                         : nullptr;
        for (uint32_t i = 0; i < controls->count && each != nullptr; ++i)
            record.controls.emplace_back(uint32_t{each[i].id}, int32_t{each[i].value});
        // The record's single cid and value come from the last control of the set. A fault that
        // names a cid therefore matches a set only when that control is its last one.
        if (!record.controls.empty()) std::tie(record.cid, record.value) = record.controls.back();
        error = FaultFor(record);
        if (error == 0) error = AnswerControlSet(record);
        // uvcvideo points past the last control when the set as a whole
        // is refused before anything is sent.
        if (error != 0) controls->error_idx = controls->count;
    } else if (request == VIDIOC_QUERYCTRL) {
        auto *query = reinterpret_cast<v4l2_queryctrl *>(resolve(arg, 0, sizeof(v4l2_queryctrl)));
        record.cid = query->id;
        error = FaultFor(record);
        // A control exists once it has a value; a range alone does not make it visible here.
        if (error == 0) error = controls_.count(query->id) != 0 ? 0 : EINVAL;
        if (error == 0) {
            // The id is saved because the memset wipes the structure that holds it.
            const uint32_t id = query->id;
            std::memset(query, 0, sizeof *query);
            query->id = id;
            query->type = id == V4L2_CID_EXPOSURE_AUTO ? V4L2_CTRL_TYPE_MENU : V4L2_CTRL_TYPE_INTEGER;
            std::snprintf(reinterpret_cast<char *>(query->name), sizeof query->name, "control %08x", id);
            query->maximum = INT32_MAX;
            query->minimum = INT32_MIN;
            query->step = 1;
            // A range given by the test replaces the defaults above, including the type guessed
            // from the id.
            const auto range = ranges_.find(id);
            if (range != ranges_.end()) {
                query->type = range->second.type;
                query->minimum = range->second.minimum;
                query->maximum = range->second.maximum;
                query->step = range->second.step;
                query->default_value = range->second.defaultValue;
                query->flags = range->second.flags;
            }
        }
    } else if (streaming_ != nullptr && StreamingDriver::Takes(request)) {
        // Streaming requests get the same fault injection. resolveData is passed on so that blocks
        // the driver resolves are released below with the others.
        error = FaultFor(record);
        if (error == 0) error = streaming_->Answer(request, arg, resolveData);
    }
    record.error = error;
    // Logged before completion, so a test that reads the log after its ioctl has returned finds
    // the record there.
    log_.push_back(record);
    // On success the caller gets record.result, which a short reply sets to the number of bytes
    // given; on failure it gets -1 with errno set.
    umockdev_ioctl_client_complete(client, error == 0 ? record.result : -1, error);
    // Must follow the completion, which still copies these blocks back to the caller.
    for (UMockdevIoctlData *data : resolved) g_object_unref(data);
}

// The driver's own checks of an extension-unit query, in its order.
int FakeNode::CheckDriverRules(const IoctlRecord &record) {
    // A unit outside the chain is treated like an unknown one, since uvcvideo's scan never finds
    // it.
    const auto unit = std::find_if(units_.begin(), units_.end(),
                                   [&](const ExtensionUnitSpec &u) { return u.unitId == record.unit; });
    if (unit == units_.end() || !unit->inChain) return ENOENT;  // "Extension unit N not found"
    // Selector n owns bit n - 1: a bitmap of 0x0E06 has selectors 2, 3, 10, 11 and 12. The upper
    // limit of 16 matches the two-byte bitmap in the descriptor.
    if (record.selector == 0 || record.selector > 16 || (unit->controls & (1u << (record.selector - 1))) == 0)
        return ENOENT;  // "Control N not found": its bmControls bit is clear
    if (record.unit != vendorUnit_.unitId) return ENOENT;  // no device answers it here
    // Has to come before the lookup below: success guarantees an entry in driverInfo_, without
    // which at() would throw.
    const int initialised = InitialiseControl(record.selector);
    if (initialised != 0) return initialised;
    const DriverInfo &info = driverInfo_.at(record.selector);
    // CUR requests must match the length learnt at first use; GET_LEN and GET_INFO have fixed
    // sizes of 2 and 1 and need no capability, so `needed` stays 0 for them.
    size_t size = info.length;
    uint8_t needed = 0;
    switch (record.query) {
    case UVC_GET_CUR:
        needed = UVC_CONTROL_CAP_GET;
        break;
    case UVC_SET_CUR:
        needed = UVC_CONTROL_CAP_SET;
        break;
    case UVC_GET_LEN:
        size = 2;
        break;
    case UVC_GET_INFO:
        size = 1;
        break;
    default:
        return EINVAL;
    }
    // The size must match exactly: a 64-byte GET_CUR on a 16-byte control gives ENOBUFS.
    // AnswerQuery relies on this when it writes two bytes for GET_LEN or one for GET_INFO. Size is
    // tested before capability, so a query wrong in both ways reports ENOBUFS.
    if (record.size != size) return ENOBUFS;
    if (needed != 0 && (info.info & needed) == 0) return EBADRQC;
    return 0;
}

// The GET_INFO and GET_LEN the driver sends on a control's first use; what
// they answer stays for as long as the driver is bound.
int FakeNode::InitialiseControl(uint8_t selector) {
    // An entry means that the control was set up earlier, and changes to its length or info no
    // longer reach the driver's copy.
    if (driverInfo_.count(selector) != 0) return 0;
    const auto length = lengths_.find(selector);
    // A failure leaves no entry, so the next query tries again. A selector whose bitmap bit is set
    // but which has no length fails the same way.
    if (initFails_.count(selector) != 0 || length == lengths_.end()) return ENOENT;
    const auto info = infos_.find(selector);
    driverInfo_[selector] = DriverInfo{length->second, info == infos_.end() ? uint8_t{0x03} : info->second};
    return 0;
}

// The driver's refusals come first. GET_LEN and GET_INFO are then answered here, and the CUR
// requests go on to the camera or its script. Bytes read are stored in the record for the log.
int FakeNode::AnswerQuery(IoctlRecord &record, uint8_t *data) {
    const int refused = CheckDriverRules(record);
    if (refused != 0) return refused;
    if (record.query == UVC_GET_LEN) {
        const uint16_t length = lengths_.at(record.selector);  // the device's answer of now
        data[0] = static_cast<uint8_t>(length);
        data[1] = static_cast<uint8_t>(length >> 8);
        record.data.assign(data, data + 2);
        return 0;
    }
    if (record.query == UVC_GET_INFO) {
        data[0] = driverInfo_.at(record.selector).info;
        record.data.assign(data, data + 1);
        return 0;
    }
    const int answered = AnswerCamera(record, data);
    // A successful write ends here too; Handle has already recorded its bytes.
    if (answered != 0 || record.query != UVC_GET_CUR) return answered;
    const auto shortened = shortened_.find(record.selector);
    // For a 64-byte control shortened to 10, bytes 10 to 63 are overwritten. ZeroFilled leaves the
    // ioctl's result alone, so the cut cannot be seen from it; the other kind makes the ioctl
    // return 10.
    if (shortened != shortened_.end() && shortened->second.bytes < record.size) {
        const size_t given = shortened->second.bytes;
        if (shortened->second.how == ShortReply::ZeroFilled) {
            std::fill(data + given, data + record.size, uint8_t{0});
        } else {
            // The filler is not zero, so a caller that ignores the returned count reads 0xCC bytes
            // instead of plausible zeros.
            std::fill(data + given, data + record.size, uint8_t{0xCC});
            record.result = static_cast<int>(given);
        }
    }
    // Copied after the shortening, so the log holds what the caller receives.
    record.data.assign(data, data + record.size);
    return 0;
}

// Returns 0 or an errno. CheckDriverRules must have passed, since `data` is taken to hold
// record.size bytes.
int FakeNode::AnswerCamera(IoctlRecord &record, uint8_t *data) {
    const bool set = record.query == UVC_SET_CUR;
    const auto scripted = scripted_.find(record.selector);
    if (scripted != scripted_.end()) {
        if (set) return 0;
        // The zeros pad a script that is shorter than the request; a longer one is cut to the
        // requested size.
        std::fill(data, data + record.size, uint8_t{0});
        std::copy_n(scripted->second.begin(), std::min<size_t>(record.size, scripted->second.size()), data);
        return 0;
    }
    // The camera takes and gives its own length of the bytes.
    const auto own = kCameraLengths.find(record.selector);
    // Driver and camera may disagree on the length. If a test sets selector 11 to 100 bytes, the
    // camera, whose own length is 16, sees 16 of them and a read returns the other 84 as zeros. If
    // the driver's length is the smaller one, that is what is carried.
    const size_t carried = std::min<size_t>(record.size, own == kCameraLengths.end() ? record.size : own->second);
    // The simulated camera speaks the kernel-streaming property interface, so the query becomes a
    // get or set on its extension unit node, with the selector as property id.
    KSP_NODE header{};
    header.Property.Set = sim::wire::kExtensionUnitSet;
    header.Property.Id = record.selector;
    header.Property.Flags = (set ? sim::wire::kFlagSet : sim::wire::kFlagGet) | sim::wire::kFlagTopology;
    header.NodeId = sim::wire::kExtensionUnitNode;
    std::vector<uint8_t> buffer(data, data + carried);
    // The buffer starts as a copy of the caller's bytes, which a read must not hand to the camera
    // or return as its answer.
    if (!set) std::fill(buffer.begin(), buffer.end(), uint8_t{0});
    ULONG returned = 0;
    const HRESULT hr = camera_->KsProperty(&header.Property, sizeof header, buffer.data(),
                                           static_cast<ULONG>(buffer.size()), &returned);
    if (FAILED(hr)) return EPIPE;  // the camera stalled the request
    if (!set) {
        std::fill(data, data + record.size, uint8_t{0});
        std::copy(buffer.begin(), buffer.end(), data);
    }
    return 0;
}

namespace {

// The controls uvcvideo locks while their automatic companion is not in
// manual mode, with the companion and its manual value.
struct Companion {
    uint32_t control;
    uint32_t master;
    int32_t manual;
};
// Exposure has a menu as its automatic control, with V4L2_EXPOSURE_MANUAL as the manual entry. The
// others are on/off switches, where 0 means manual.
constexpr Companion kCompanions[] = {
    {V4L2_CID_EXPOSURE_ABSOLUTE, V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_MANUAL},
    {V4L2_CID_WHITE_BALANCE_TEMPERATURE, V4L2_CID_AUTO_WHITE_BALANCE, 0},
    {V4L2_CID_FOCUS_ABSOLUTE, V4L2_CID_FOCUS_AUTO, 0},
    {V4L2_CID_HUE, V4L2_CID_HUE_AUTO, 0},
};

}  // namespace

// Judges the whole set before anything is stored, so a refused set changes nothing; the first
// control that fails decides between EINVAL and EACCES. Setting exposure to manual and an absolute
// exposure together passes in either order, even if the stored mode is automatic.
int FakeNode::CheckAccess(const std::vector<std::pair<uint32_t, int32_t>> &set) const {
    for (const auto &[cid, value] : set) {
        if (controls_.count(cid) == 0) return EINVAL;
        for (const Companion &companion : kCompanions) {
            if (companion.control != cid) continue;
            const auto master = controls_.find(companion.master);
            if (master == controls_.end()) continue;  // no companion: nothing locks it
            // Starts from the stored mode, which counts when the set does not touch the companion.
            int32_t mode = master->second;
            // The companion's value in the same set counts, its last one.
            for (auto other = set.rbegin(); other != set.rend(); ++other)
                if (other->first == companion.master) {
                    mode = other->second;
                    break;
                }
            if (mode != companion.manual) return EACCES;
        }
    }
    return 0;
}

int FakeNode::AnswerQueryMenu(uint8_t *argument) {
    if (argument == nullptr) return EFAULT;
    auto *item = reinterpret_cast<v4l2_querymenu *>(argument);
    const auto range = ranges_.find(item->id);
    if (range == ranges_.end()) return EINVAL;
    // Entries are looked up by index, so a menu may have gaps; a missing index gives EINVAL, which
    // V4L2 callers take as an entry to pass over.
    const auto entry = range->second.menu.find(item->index);
    if (entry == range->second.menu.end()) return EINVAL;
    std::snprintf(reinterpret_cast<char *>(item->name), sizeof item->name, "%s", entry->second.c_str());
    return 0;
}

// Shapes the replies to QUERYCTRL and QUERYMENU. QUERYCTRL also needs a value from SetControl,
// while QUERYMENU needs only the range. Values being set are not compared with these limits.
void FakeNode::SetControlRange(uint32_t cid, ControlRange range) {
    std::lock_guard<std::mutex> guard(lock_);
    ranges_[cid] = std::move(range);
}

// Serves G_CTRL and S_CTRL. A read leaves its value in the record, from where Handle copies it to
// the caller.
int FakeNode::AnswerControl(IoctlRecord &record, bool set) {
    if (set) {
        // Borrows the record's list so that a single control passes the same check as a set. It is
        // emptied again because the log tells the two requests apart by it.
        record.controls = {{record.cid, record.value}};
        const int refused = CheckAccess(record.controls);
        record.controls.clear();
        if (refused != 0) return refused;
    }
    const auto found = controls_.find(record.cid);
    if (found == controls_.end()) return EINVAL;
    if (set) found->second = record.value;
    else record.value = found->second;
    return 0;
}

int FakeNode::AnswerControlSet(IoctlRecord &record) {
    // An empty set succeeds without effect.
    if (record.controls.empty()) return 0;
    const int refused = CheckAccess(record.controls);
    if (refused != 0) return refused;
    // CheckAccess has shown that each control exists, so the index operator creates none. If a cid
    // occurs twice the last value stays, the same one CheckAccess used for a companion.
    for (const auto &[cid, value] : record.controls) controls_[cid] = value;
    return 0;
}

// ---- UvcTestbed -------------------------------------------------------------

UvcTestbed::UvcTestbed() : bed_(umockdev_testbed_new()) {
    // umockdev returns a string the caller owns, so it is copied and then freed with g_free.
    gchar *root = umockdev_testbed_get_root_dir(bed_);
    root_ = root;
    g_free(root);
    mkdir((root_ + "/dev").c_str(), 0755);
    // The preload library is what redirects /dev and /sys into the testbed; without it, code under
    // test would look at the host's real devices.
    EXPECT_TRUE(umockdev_in_mock_environment()) << "run the test with umockdev's preload library";
}

// Detaches the handlers while the testbed still exists, then drops the references to handlers and
// testbed. Handlers of replaced nodes are also in handlers_ and are released here.
UvcTestbed::~UvcTestbed() {
    for (const std::string &devnode : attached_) umockdev_testbed_detach_ioctl(bed_, devnode.c_str(), nullptr);
    for (UMockdevIoctlBase *handler : handlers_) g_object_unref(handler);
    g_object_unref(bed_);
}

// The real path inside the testbed's root, for work on the file itself. Code under test opens
// plain "/dev/video3", which the preload library maps to this file.
std::string UvcTestbed::DeviceFile(int node) const { return root_ + "/dev/video" + std::to_string(node); }

// The driver's handler comes first, so that whoever finds the node in sysfs
// or /dev also finds its driver.
void UvcTestbed::AttachHandler(FakeNode &fake) {
    const std::string &devnode = fake.Devnode();
    // The handler of an unplugged node of the same number gives way now.
    if (attached_.erase(devnode) != 0) umockdev_testbed_detach_ioctl(bed_, devnode.c_str(), nullptr);
    UMockdevIoctlBase *handler = umockdev_ioctl_base_new();
    // The handler keeps the bare address of `fake`, so a node must not be destroyed or moved while
    // its handler could still be called.
    g_signal_connect(handler, "handle-ioctl", G_CALLBACK(FakeNode::OnIoctl), &fake);
    GError *error = nullptr;
    EXPECT_TRUE(umockdev_testbed_attach_ioctl(bed_, devnode.c_str(), handler, &error))
        << (error != nullptr ? error->message : "");
    if (error != nullptr) g_error_free(error);
    handlers_.push_back(handler);
    attached_.insert(devnode);
}

FakeNode &UvcTestbed::AddNode(const std::string &parent, int node, const std::string &name, int index,
                              uint32_t caps, bool linkInterface) {
    const std::string number = std::to_string(node);
    const std::string devnode = "/dev/video" + number;
    const std::string nodeName = "video" + number;
    nodes_.push_back(std::make_unique<FakeNode>(devnode, caps));
    // The vector holds pointers, so adding further nodes leaves this reference valid.
    FakeNode &fake = *nodes_.back();
    AttachHandler(fake);

    // Two null-terminated lists follow the parent: sysfs attributes up to the first nullptr, then
    // udev properties up to the second. The newlines imitate the way sysfs attributes read.
    gchar *path = umockdev_testbed_add_device(
        bed_, "video4linux", nodeName.c_str(), parent.c_str(), "name", (name + "\n").c_str(), "index",
        (std::to_string(index) + "\n").c_str(), "dev", ("81:" + number + "\n").c_str(), nullptr, "DEVNAME",
        devnode.c_str(), "MAJOR", "81", "MINOR", number.c_str(), nullptr);
    EXPECT_NE(path, nullptr);
    // Uevent and UnplugUsbCamera find the device's sysfs folder through this entry.
    if (path != nullptr) nodePaths_[node] = path;
    // The class device's link to the device it belongs to, as the kernel makes it.
    if (linkInterface) {
        // Keeps the last part of the parent's path: a parent ending in "/1-2:1.0" gives the link
        // "../../1-2:1.0".
        const std::string device = "../../" + parent.substr(parent.rfind('/') + 1);
        umockdev_testbed_set_attribute_link(bed_, path, "device", device.c_str());
    }
    g_free(path);
    // An empty file takes the place of the device node. Its existence and mode are what
    // RemoveDeviceFile and DenyAccess change later.
    const int fd = creat(DeviceFile(node).c_str(), 0666);
    EXPECT_GE(fd, 0);
    close(fd);
    return fake;
}

// Builds from the top down, as each level needs its parent's path: USB device, control interface,
// then the video nodes. Returns the first stream's capture node, the one that carries the
// simulated camera.
FakeNode &UvcTestbed::AddUsbCamera(const CameraSpec &spec) {
    const std::string product = spec.productName.value_or(spec.name) + "\n";
    // The kernel numbers each device it enumerates anew.
    static unsigned enumerated = 0;
    const unsigned number = enumerated++;
    // Device numbers run from 1 to 127 and then the next bus begins: the camera with number 130
    // gets bus 2, device 4. The counter is static, so numbers are not reused by a later testbed in
    // the same process.
    const std::string busnum = std::to_string(number / 127 + 1) + "\n";
    const std::string devnum = std::to_string(number % 127 + 1) + "\n";
    gchar *usb = umockdev_testbed_add_device(
        bed_, "usb", spec.port.c_str(), nullptr, "idVendor", Format("%04x\n", spec.vendor).c_str(), "idProduct",
        Format("%04x\n", spec.product).c_str(), "bDeviceClass", "ef\n", "busnum", busnum.c_str(), "devnum", devnum.c_str(),
        nullptr, "DEVTYPE", "usb_device", nullptr);
    if (spec.productString) umockdev_testbed_set_attribute(bed_, usb, "product", product.c_str());
    // A negative node number in the spec means that the node does not exist.
    const int streams = spec.secondCaptureNode >= 0 ? 2 : 1;
    std::vector<uint8_t> descriptors =
        UvcDescriptors(spec.vendor, spec.product, spec.controlInterface, spec.units, streams);
    // Needs the binary setter with an explicit length, because the descriptors contain zero bytes
    // that would end a string.
    umockdev_testbed_set_attribute_binary(bed_, usb, "descriptors", descriptors.data(),
                                          static_cast<int>(descriptors.size()));
    if (!spec.serial.empty()) umockdev_testbed_set_attribute(bed_, usb, "serial", (spec.serial + "\n").c_str());
    const std::string interfaceName = spec.port + ":1." + std::to_string(spec.controlInterface);
    gchar *interface = umockdev_testbed_add_device(
        bed_, "usb", interfaceName.c_str(), usb, "bInterfaceNumber", Format("%02x\n", spec.controlInterface).c_str(),
        "bInterfaceClass", "0e\n", "bInterfaceSubClass", "01\n", nullptr, "DEVTYPE", "usb_interface", nullptr);
    // The last part of the link is the driver's name, which is how sysfs tells the bound driver.
    // An empty name leaves the interface unbound, without a link.
    if (!spec.driver.empty())
        umockdev_testbed_set_attribute_link(bed_, interface, "driver",
                                            ("../../../../bus/usb/drivers/" + spec.driver).c_str());
    const std::string parent = interface;
    // Stored with the parent first; the unplugging walks the list backwards so that the interface
    // goes before its device.
    usbPaths_[spec.port] = {usb, interface};
    g_free(usb);
    g_free(interface);

    // Index numbers run on across the streams: 0 and 1 for the first capture and metadata node, 2
    // and 3 for the second pair. The second stream gets no camera of its own.
    AddStreamNodes(parent, spec, spec.captureNode, spec.metadataNode, 0, true);
    if (spec.secondCaptureNode >= 0)
        AddStreamNodes(parent, spec, spec.secondCaptureNode, spec.secondMetadataNode, 2, false);
    return *Node(spec.captureNode);
}

// A stream's capture node (index `index`) and its metadata node (the next).
void UvcTestbed::AddStreamNodes(const std::string &parent, const CameraSpec &spec, int captureNode,
                                int metadataNode, int index, bool withCamera) {
    FakeNode &capture =
        AddNode(parent, captureNode, spec.name, index, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true);
    if (withCamera) {
        // The unit is recognised by GUID, not by id. If none matches, the node has no camera and
        // Handle does not treat UVCIOC_CTRL_QUERY as an extension-unit query.
        for (const ExtensionUnitSpec &unit : spec.units)
            if (std::memcmp(unit.guid, kVendorUnitGuid, 16) == 0) capture.AttachCamera(unit, spec.units);
        // Puts the companions in automatic mode, so once exposure, white balance, focus or hue
        // exist as controls, setting them gives EACCES until the matching mode is manual.
        if (spec.autoModes) {
            capture.SetControl(V4L2_CID_EXPOSURE_AUTO, V4L2_EXPOSURE_APERTURE_PRIORITY);
            capture.SetControl(V4L2_CID_AUTO_WHITE_BALANCE, 1);
            capture.SetControl(V4L2_CID_FOCUS_AUTO, 1);
            capture.SetControl(V4L2_CID_HUE_AUTO, 1);
        }
    }
    if (metadataNode >= 0)
        AddNode(parent, metadataNode, spec.name, index + 1, V4L2_CAP_META_CAPTURE | V4L2_CAP_STREAMING, true);
}

// Searches the plugged-in nodes only; an unplugged one has been moved to another list and gives
// nullptr.
FakeNode *UvcTestbed::Node(int node) {
    const std::string devnode = "/dev/video" + std::to_string(node);
    for (const std::unique_ptr<FakeNode> &fake : nodes_)
        if (fake->Devnode() == devnode) return fake.get();
    return nullptr;
}

// A capture node whose parent is a platform device, not a USB interface, so it has no descriptors,
// vendor id or extension units to find.
FakeNode &UvcTestbed::AddPlatformCaptureNode(int node, const std::string &name) {
    gchar *device = umockdev_testbed_add_device(bed_, "platform", ("vivid." + std::to_string(node)).c_str(),
                                                nullptr, "driver_override", "(null)\n", nullptr, nullptr);
    const std::string parent = device;
    g_free(device);
    return AddNode(parent, node, name, 0, V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, true);
}

// The assertion ends the function when the number is unknown, so no event is sent for a node that
// was never added or is already unplugged.
void UvcTestbed::Uevent(int node, const char *action) {
    const auto path = nodePaths_.find(node);
    ASSERT_NE(path, nodePaths_.end()) << "no node video" << node;
    SendUevent(node, path->second, action);
}

void UvcTestbed::OnUevent(std::function<void(int node, const std::string &action)> observer) {
    ueventObserver_ = std::move(observer);
}

// The observer runs on the calling thread, after umockdev has been told to send the event.
void UvcTestbed::SendUevent(int node, const std::string &path, const char *action) {
    umockdev_testbed_uevent(bed_, path.c_str(), action);
    if (ueventObserver_) ueventObserver_(node, action);
}

// Nodes that are negative or already gone are skipped and an unknown port ends the function, so a
// second call does nothing.
void UvcTestbed::UnplugUsbCamera(const CameraSpec &spec) {
    for (int node : {spec.captureNode, spec.metadataNode}) {
        const auto path = nodePaths_.find(node);
        if (node < 0 || path == nodePaths_.end()) continue;
        // As the kernel unregisters a node: the driver answers no more, the
        // /dev node goes, the class stops listing it; udev tells of the
        // removal after that. umockdev builds the uevent from the device's
        // own folder, which therefore leaves sysfs last.
        const std::string devnode = "/dev/video" + std::to_string(node);
        for (auto fake = nodes_.begin(); fake != nodes_.end(); ++fake) {
            if ((*fake)->Devnode() != devnode) continue;
            (*fake)->Unplug();
            // The node is kept, not destroyed: its handler still holds its address, and a program
            // with the device open must go on getting ENODEV.
            unplugged_.push_back(std::move(*fake));
            nodes_.erase(fake);
            // Needed because erasing has made the iterator invalid.
            break;
        }
        unlink(DeviceFile(node).c_str());
        const std::string classLink = root_ + "/sys/class/video4linux/video" + std::to_string(node);
        EXPECT_EQ(unlink(classLink.c_str()), 0) << classLink;
        SendUevent(node, path->second, "remove");
        umockdev_testbed_remove_device(bed_, path->second.c_str());
        // Erased last, since the event and the removal above still read the path from this entry.
        nodePaths_.erase(path);
    }
    const auto usb = usbPaths_.find(spec.port);
    if (usb == usbPaths_.end()) return;
    // Children first: the interface leaves sysfs before the USB device that contains it.
    for (auto device = usb->second.rbegin(); device != usb->second.rend(); ++device)
        umockdev_testbed_remove_device(bed_, device->c_str());
    usbPaths_.erase(usb);
}

// Only the /dev entry goes; sysfs still lists the node, so code under test finds a camera it
// cannot open.
void UvcTestbed::RemoveDeviceFile(int node) { EXPECT_EQ(unlink(DeviceFile(node).c_str()), 0); }

// Mode 0 stops a normal user, but a process with CAP_DAC_OVERRIDE, such as root, ignores it; a
// test then also needs WithoutPermissionOverride.
void UvcTestbed::DenyAccess(int node) { EXPECT_EQ(chmod(DeviceFile(node).c_str(), 0), 0); }

// Lists this process's descriptors that are open on the testbed's device files, by reading where
// each link in /proc/self/fd points. A test can compare the lists to see whether a camera was
// closed.
std::vector<int> UvcTestbed::DeviceDescriptors() const {
    const std::string devices = root_ + "/dev/";
    std::vector<int> found;
    DIR *directory = opendir("/proc/self/fd");
    EXPECT_NE(directory, nullptr);
    if (directory == nullptr) return found;
    while (const dirent *entry = readdir(directory)) {
        char target[PATH_MAX];
        const std::string link = std::string("/proc/self/fd/") + entry->d_name;
        // readlink adds no terminating zero, so the string below is built from the returned
        // length.
        const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
        // The entries "." and ".." are not links and fail here, as does a descriptor closed in the
        // meantime.
        if (length <= 0) continue;
        // A prefix test: rfind with position 0 can match only at the start of the path.
        if (std::string(target, static_cast<size_t>(length)).rfind(devices, 0) == 0)
            found.push_back(std::atoi(entry->d_name));
    }
    closedir(directory);
    return found;
}

// ---- WithoutPermissionOverride ----------------------------------------------

namespace {
// Both capabilities have numbers below 32, so their bits lie in the first of the two data elements
// and the code below touches data[0] alone.
constexpr uint32_t kOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

// Version 3 of the interface uses two 32-bit elements, hence the array of 2. The 0 in the header
// means the calling thread, so other threads already running keep their capabilities.
bool Capabilities(__user_cap_data_struct (&data)[2], bool set) {
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    return syscall(set ? SYS_capset : SYS_capget, &header, data) == 0;
}
}  // namespace

// Does nothing when neither capability is in effect, as for a normal user; dropped_ then tells the
// destructor to leave things alone.
WithoutPermissionOverride::WithoutPermissionOverride() {
    __user_cap_data_struct data[2] = {};
    if (!Capabilities(data, false) || (data[0].effective & kOverrides) == 0) return;
    // Clears the effective bits only. The permitted set stays as it was, which is what allows the
    // destructor to raise them again.
    data[0].effective &= ~kOverrides;
    dropped_ = Capabilities(data, true);
    EXPECT_TRUE(dropped_);
}

WithoutPermissionOverride::~WithoutPermissionOverride() {
    if (!dropped_) return;
    __user_cap_data_struct data[2] = {};
    Capabilities(data, false);
    // capset refuses an effective bit that is not permitted, so the mask keeps the call from
    // failing as a whole. This must run on the thread that ran the constructor.
    data[0].effective |= kOverrides & data[0].permitted;
    Capabilities(data, true);
}

}  // namespace zmra::test
