/*
 * Renders the test picture as packed RGB and measures the averages of a finished frame.
 * RenderScene fetches the reflectances for the size, turns the sensor settings into one 256-entry
 * table per channel, maps each pixel through those tables and paints the disc on top. The
 * reflectances are built once per size and shared between calls behind a mutex; the tables and the
 * disc position are worked out anew for each frame. MeasureFrame needs only the pixel bytes and
 * the size.
 */
#include "sim_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <mutex>
#include <utility>

namespace zmra::sim {
namespace {

struct Colour {
    uint8_t r, g, b;
};

// Surface reflectances (255 = a perfect white) of the two rows of patches.
constexpr Colour kPatches[2][6] = {
    {{180, 40, 40}, {50, 160, 60}, {40, 60, 170}, {60, 160, 170}, {170, 60, 160}, {200, 190, 50}},
    {{235, 235, 235}, {180, 180, 180}, {115, 115, 115}, {50, 50, 50}, {190, 140, 110}, {15, 15, 15}},
};
constexpr Colour kSeparator = {5, 5, 5};
constexpr Colour kGap = {90, 90, 90};
constexpr uint8_t kDiscReflectance = 240;

// Layout, as shares of the frame height.
constexpr double kRampEnd = 0.55;
constexpr double kPatchesStart = 0.60;
constexpr double kDiscCentreY = 0.27;
constexpr double kDiscRadius = 1.0 / 12;
// Frames the disc takes to cross the ramp and come back: 20 s at 30 fps.
constexpr uint64_t kDiscPeriodFrames = 600;

// The scene without the disc, as reflectances: made once per size.
using Reflectances = std::vector<Colour>;

Colour PatchAt(int x, int y, int width, int height) {
    const int top = static_cast<int>(kPatchesStart * height);
    const int rowHeight = (height - top) / 2;
    const int row = std::min(1, (y - top) / rowHeight);
    const int columnWidth = width / 6;
    // At width 640 a column is 106 pixels wide, so x from 636 to 639 would give column 6. The
    // clamp keeps the index inside kPatches, and those leftover pixels come out in the border
    // colour.
    const int column = std::min(5, x / columnWidth);
    // A grey border round every patch.
    const int inRow = y - top - row * rowHeight;
    const int inColumn = x - column * columnWidth;
    // 6 pixels at height 480 and 9 at 720.
    const int border = std::max(2, height / 80);
    if (inRow < border || inRow >= rowHeight - border || inColumn < border ||
        inColumn >= columnWidth - border) {
        return kGap;
    }
    return kPatches[row][column];
}

Reflectances MakeScene(int width, int height) {
    Reflectances scene(static_cast<size_t>(width) * height);
    const int rampEnd = static_cast<int>(kRampEnd * height);
    const int patchesStart = static_cast<int>(kPatchesStart * height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour colour;
            if (y < rampEnd) {
                // Adding half the divisor rounds to the nearest level, from 0 at x = 0 to 255 at
                // the last column. The width must be greater than 1.
                const auto level = static_cast<uint8_t>((x * 255 + (width - 1) / 2) / (width - 1));
                colour = {level, level, level};
            } else if (y < patchesStart) {
                colour = kSeparator;
            } else {
                colour = PatchAt(x, y, width, height);
            }
            scene[static_cast<size_t>(y) * width + x] = colour;
        }
    }
    return scene;
}

const Reflectances &SceneOfSize(int width, int height) {
    static std::mutex lock;
    static std::map<std::pair<int, int>, std::unique_ptr<const Reflectances>> scenes;
    // Held while the scene is built too, so two threads cannot build the same size twice or change
    // the map together. The returned reference outlives the lock because entries are never
    // replaced or removed.
    std::lock_guard<std::mutex> guard(lock);
    auto &scene = scenes[{width, height}];
    if (!scene) scene = std::make_unique<const Reflectances>(MakeScene(width, height));
    return *scene;
}

// Reflectance (0-255) to pixel value for one channel: linear in the light
// that reaches the pixel, clipped at full scale.
using Response = std::array<uint8_t, 256>;

Response ChannelResponse(double light, double colourGain, const SensorSettings &settings) {
    // With the default settings, 480 * 2.0 / 1200 is 0.8, and the red light makes it 0.92, so
    // reflectance 240 becomes 221. Negative settings count as 0, which keeps the cast below in
    // range.
    const double scale = std::max(0.0, settings.exposureLines * settings.gain / kFullScaleExposure) *
                         light * std::max(0.0, colourGain);
    Response response{};
    for (int level = 0; level < 256; ++level) {
        const double value = level * scale + 0.5;
        // The limit comes before the cast because converting a double too large for uint8_t is
        // undefined; the 0.5 added above turns truncation into rounding.
        response[level] = static_cast<uint8_t>(std::min(255.0, value));
    }
    return response;
}

struct Responses {
    Response r, g, b;
};

Responses SensorResponses(const SensorSettings &settings) {
    return {ChannelResponse(kLightRed, settings.red, settings),
            ChannelResponse(kLightGreen, settings.green, settings),
            ChannelResponse(kLightBlue, settings.blue, settings)};
}

// Where the disc is: it goes from one end of the ramp to the other and back.
int DiscCentreX(int width, int radius, uint64_t frame) {
    const uint64_t phase = frame % kDiscPeriodFrames;
    const uint64_t half = kDiscPeriodFrames / 2;
    // Rises from 0 to 1 over frames 0 to 300 and falls back by frame 600. At 640x480 the radius is
    // 40, so the centre is at x = 40 on frame 0, 320 on frame 150 and 600 on frame 300.
    const double along = phase < half ? double(phase) / half : double(kDiscPeriodFrames - phase) / half;
    return radius + static_cast<int>(along * (width - 2 * radius));
}

void DrawDisc(int width, int height, uint64_t frame, const Responses &responses, uint8_t *rgb) {
    const int radius = static_cast<int>(kDiscRadius * height);
    const int cx = DiscCentreX(width, radius, frame);
    const int cy = static_cast<int>(kDiscCentreY * height);
    // The disc goes through the same tables as the scene, so it takes on the same tint and clips
    // in the same way.
    const uint8_t r = responses.r[kDiscReflectance];
    const uint8_t g = responses.g[kDiscReflectance];
    const uint8_t b = responses.b[kDiscReflectance];
    for (int dy = -radius; dy <= radius; ++dy) {
        const int y = cy + dy;
        if (y < 0 || y >= height) continue;
        // Half the width of the circle on this row: the full radius at dy = 0, and 0 at the top
        // and bottom rows, which are one pixel wide.
        const int span = static_cast<int>(std::sqrt(double(radius * radius - dy * dy)));
        const int from = std::max(0, cx - span);
        const int to = std::min(width - 1, cx + span);
        uint8_t *pixel = rgb + (static_cast<size_t>(y) * width + from) * 3;
        for (int x = from; x <= to; ++x, pixel += 3) {
            pixel[0] = r;
            pixel[1] = g;
            pixel[2] = b;
        }
    }
}

}  // namespace

bool IsSceneSize(int width, int height) {
    return std::any_of(std::begin(kSceneSizes), std::end(kSceneSizes),
                       [&](const FrameSize &size) { return size.width == width && size.height == height; });
}

bool RenderScene(int width, int height, uint64_t frame, const SensorSettings &settings,
                 std::vector<uint8_t> &rgb) {
    // Checked first, so a refused size leaves rgb untouched and adds nothing to the stored scenes.
    if (!IsSceneSize(width, height)) return false;
    const Reflectances &scene = SceneOfSize(width, height);
    const Responses responses = SensorResponses(settings);
    rgb.resize(scene.size() * 3);
    uint8_t *out = rgb.data();
    for (const Colour &surface : scene) {
        out[0] = responses.r[surface.r];
        out[1] = responses.g[surface.g];
        out[2] = responses.b[surface.b];
        out += 3;
    }
    // Must follow the loop above, which writes every pixel and would paint over the disc.
    DrawDisc(width, height, frame, responses, rgb.data());
    return true;
}

FrameStatistics MeasureFrame(const std::vector<uint8_t> &rgb, int width, int height) {
    constexpr int kStep = 8;  // every 8th pixel of every 8th row
    FrameStatistics statistics;
    if (width <= 0 || height <= 0 || rgb.size() < static_cast<size_t>(width) * height * 3) {
        return statistics;
    }
    double r = 0, g = 0, b = 0;
    size_t count = 0;
    // Starting half a step in centres the samples in their 8x8 cells; a 640x480 frame gives 80 *
    // 60 = 4800 of them.
    for (int y = kStep / 2; y < height; y += kStep) {
        const uint8_t *row = rgb.data() + static_cast<size_t>(y) * width * 3;
        for (int x = kStep / 2; x < width; x += kStep) {
            r += row[x * 3];
            g += row[x * 3 + 1];
            b += row[x * 3 + 2];
            ++count;
        }
    }
    // A frame less than 5 pixels wide or high has no sample point, and its means stay 0.
    if (count == 0) return statistics;
    statistics.meanRed = r / count;
    statistics.meanGreen = g / count;
    statistics.meanBlue = b / count;
    // The weights add up to 1, so a grey frame's luma equals its grey value.
    statistics.meanLuma = 0.299 * statistics.meanRed + 0.587 * statistics.meanGreen +
                          0.114 * statistics.meanBlue;
    return statistics;
}

}  // namespace zmra::sim
