// The picture a simulated camera sees: a test scene of a grey ramp, colour
// patches and one bright disc that drifts slowly across the ramp, lit by a
// slightly warm light, and how the sensor turns it into pixels.
//
// Brightness follows exposure lines times the global gain factor and clips
// at full scale, as a sensor's pixels do; each colour channel is scaled by
// its colour gain. The scene itself depends on the size and the frame number
// only, so the same registers and frame number always give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zmra::sim {

// What the sensor and the controller's colour stage are set to.
struct SensorSettings {
    double exposureLines = 480;
    double gain = 2.0;  // the global gain factor
    double red = 1.0, green = 1.0, blue = 1.0;  // colour gains
};

// The frame sizes the camera offers.
struct FrameSize {
    int width;
    int height;
};
constexpr FrameSize kSceneSizes[] = {{640, 480}, {1280, 720}};
bool IsSceneSize(int width, int height);

// The exposure (lines x gain) at which a white surface just reaches full
// scale under the scene's light: the sensor's full-well point.
constexpr double kFullScaleExposure = 1200.0;

// The scene's light: a warm lamp, so that white balance has work to do.
constexpr double kLightRed = 1.15, kLightGreen = 1.0, kLightBlue = 0.80;

// Renders one frame as packed RGB, 3 bytes a pixel, rows top to bottom.
// `rgb` is resized to width * height * 3. Sizes other than kSceneSizes are
// refused (false, nothing written).
bool RenderScene(int width, int height, uint64_t frame, const SensorSettings &settings,
                 std::vector<uint8_t> &rgb);

// What the firmware's meters see of a frame, sampled on a sparse grid.
struct FrameStatistics {
    double meanLuma = 0;  // 0 to 255 (BT.601 weights)
    double meanRed = 0, meanGreen = 0, meanBlue = 0;
};
FrameStatistics MeasureFrame(const std::vector<uint8_t> &rgb, int width, int height);

}  // namespace zmra::sim
