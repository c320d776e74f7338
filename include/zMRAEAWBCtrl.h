/*
 * zMRAEAWBCtrl - camera control for USB video cameras of the zMRA controller
 * family.
 *
 * Every function runs synchronously on the caller's thread, writes its
 * results through the pointers it is given and returns a 32-bit result.
 * The library keeps one process-wide state (the table of discovered cameras,
 * the selected camera and the sensor type).
 *
 * Threads: every function holds one process-wide lock for its whole length,
 * so calls from several threads are serialised and each runs as if it were
 * alone: its register transfers, its flash sequence and its view of the
 * selection and the sensor type are never mixed with another call's. A
 * zMRAEAWB_EnumDevice waits for a call that is using a camera before it
 * releases that camera. The state is still shared: a selection or sensor
 * type made by one thread is what the next call of any thread uses, and a
 * call that follows another thread's enumeration answers as with no camera
 * selected until a thread selects again. A thread that waits on the lock
 * waits for as long as the call ahead of it talks to its camera.
 * On Windows, COM is per thread: the library initialises it only for the
 * thread that loads it, and zMRAEAWB_EnumDevice on a thread without COM
 * returns -10, as it always did; the other functions answer the same on
 * every thread.
 *
 * Calling order:
 *   1. zMRAEAWB_EnumDevice        fill the camera table, learn the count
 *   2. zMRAEAWB_GetDevicename     read display names (optional)
 *   3. zMRAEAWB_SelectDevice      choose a camera
 *   4. zMRAEAWB_SetSensorType     when the camera's sensor is not type 0
 *   5. the controls, in any order
 * Select again after every enumeration.
 *
 * On 32-bit Windows the functions use the stdcall convention and are
 * exported under their decorated names (_zMRAEAWB_EnumDevice@4, ...).
 */
#ifndef ZMRAEAWBCTRL_H
#define ZMRAEAWBCTRL_H

#include <stdint.h>

/* Generated at configure time: ZMRA_SW_GUARD_CODE and the ZMRA_VERSION_*
 * macros. */
#include "zMRAEAWBCtrl_config.h"

#if defined(_WIN32) && !defined(_WIN64)
#define ZMRA_CALL __stdcall
#else
#define ZMRA_CALL
#endif

#if defined(ZMRA_BUILDING_LIBRARY) && defined(__GNUC__) && !defined(_WIN32)
#define ZMRA_EXPORT __attribute__((visibility("default")))
#else
#define ZMRA_EXPORT
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A UTF-16 code unit of a display name. */
#if defined(_WIN32)
typedef wchar_t zMRA_WCHAR;
#else
typedef uint16_t zMRA_WCHAR;
#endif

/* Result codes of every function but zMRAEAWB_ReadFlash and
 * zMRAEAWB_WriteFlash, which return byte counts. */
#define ZMRA_OK                       0   /* success */
#define ZMRA_ERR_ENUMERATION        (-10) /* the system's device enumeration failed */
#define ZMRA_ERR_BAD_ARGUMENT       (-11) /* bad argument, or a value that makes the request impossible */
#define ZMRA_ERR_BAD_INDEX          (-12) /* device index out of range, or no name buffer */
#define ZMRA_ERR_SENSOR_TYPE        (-13) /* the sensor type is neither 0 nor 1 (gain functions) */
#define ZMRA_ERR_READ               (-21) /* a register read failed */
#define ZMRA_ERR_WRITE              (-22) /* a register write failed */
#define ZMRA_ERR_PROPERTY_READ      (-23) /* a standard property read failed */
#define ZMRA_ERR_PROPERTY_WRITE     (-24) /* a standard property write failed */
#define ZMRA_ERR_GUARD_CODE         (-25) /* wrong guard code (lock functions) */

/* The table holds at most this many cameras. */
#define ZMRA_MAX_DEVICES 10

/* Sensor selection, the first argument of the exposure and gain functions. */
#define ZMRA_SENSOR_FIRST  0
#define ZMRA_SENSOR_SECOND 1
#define ZMRA_SENSOR_BOTH   2

/* ---- Devices -------------------------------------------------------- */

/* Empties the camera table, releasing every camera it held, then fills it
 * with the first ZMRA_MAX_DEVICES video capture devices of the system whose
 * friendly name can be read, in the order the system lists them, and writes
 * their number (0 to ZMRA_MAX_DEVICES) through deviceCount. Devices whose
 * friendly name cannot be read are skipped; a device that cannot be opened
 * still takes an entry and keeps its name, and selecting it leaves every
 * control answering as with no camera selected.
 * Returns 0, also when the system lists no camera;
 *   -11 for a null deviceCount: nothing else happens, the table and the
 *       selection are kept;
 *   -10 when the system's enumeration failed (including a calling thread
 *       without COM initialisation) or memory ran out while display names
 *       were formed: the table is left empty and deviceCount is not written.
 * Every call that gets past the null check also clears the selection,
 * because it releases the references the selection was taken from: controls
 * called before the next zMRAEAWB_SelectDevice answer as with no camera
 * selected.
 *
 * A display name is the device's friendly name, followed, when the device
 * has a device path, by ":" and the path's identity part: the text from the
 * first "vid" up to the first "&mi" after it, with its first "&" replaced by
 * a blank ("USB Camera:vid_1234 pid_5678"). Matching is case-sensitive.
 * For paths of another shape the name is still the friendly name and ":",
 * followed by nothing when the path holds no "vid", and by the text from
 * "vid" to the end of the path (first "&" replaced) when no "&mi" follows
 * the "vid"; an "&mi" before the "vid" is ignored. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_EnumDevice(int32_t *deviceCount);

/* Copies the display name of camera `index` with its terminating zero unit
 * into buffer, which holds bufferLength units. No camera traffic: the name
 * stays readable when its camera failed to open.
 * Returns 0;
 *   -12 for an index outside 0 .. count-1 or a null buffer (nothing is
 *       written);
 *   -11 when bufferLength is less than the name's length plus one (0 and
 *       negative lengths included): the name is not copied, a zero unit is
 *       written at buffer[0] when bufferLength is at least 1, and nothing
 *       at all when it is 0 or negative.
 * Nothing is ever written beyond bufferLength units. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetDevicename(int32_t index, zMRA_WCHAR *buffer,
                                                     int32_t bufferLength);

/* Selects camera `index` for every later control. Returns 0, or -12 for an
 * index outside 0 .. count-1 (the earlier selection stays in force).
 * A camera that failed to open can be selected; every control then answers
 * as with no camera selected. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SelectDevice(int32_t index);

/* Stores the sensor type (0 or 1 are supported) for every later call that
 * addresses the image sensor. Any value is stored; unsupported values are
 * refused by those calls. Returns 0. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetSensorType(int32_t sensorType);

/* ---- Automatic exposure and white balance --------------------------- */

/* Switch the firmware's automatic exposure / white balance on or off.
 * Returns 0, or -22 when a register write failed (also with no camera
 * selected). */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_EnableAE(void);
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_DisableAE(void);
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_EnableAWB(void);
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_DisableAWB(void);

/* ---- Exposure time (milliseconds) ----------------------------------- */

/* The sensor holds its exposure as a whole number of lines N, 0 to 65535,
 * in a pair of one-byte registers (high byte first) that the sensor type
 * (0 or 1) chooses. Two timing values of the firmware convert lines and
 * milliseconds, read again on every call: K, clock counts per second, and
 * L, clock counts per line. The low 8 bits of sensorSelect address the
 * sensor: 0 the first, 1 the second, 2 both (a read then answers from the
 * first); other values address neither. */

/* Reads N and writes N * 1000 * L / K milliseconds to *milliseconds: the
 * product is exact, the division is in double precision and the result is
 * rounded to the nearest float (K = 24,000,000 and L = 1000: 480 lines are
 * 20.0 ms). A line length L of 0 gives 0.0 ms.
 * Returns 0;
 *   -11 for a null milliseconds (no camera traffic), when K reads 0 (L is
 *       not read then), or for a sensor type other than 0 or 1 (after K and
 *       L are read, before any sensor traffic);
 *   -22 when selecting a firmware parameter failed, also with no camera
 *       selected;
 *   -21 when a firmware data read or a sensor read failed.
 * *milliseconds is written only on success. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetExposureTime(int32_t sensorSelect, float *milliseconds);

/* Writes the exposure in lines, N = ((ms / 1000) * K) / L + 0.5 truncated,
 * each step in double precision in that order: the nearest line, halves up
 * (K = 24,000,000 and L = 1000: 20.0 ms is 480 lines, 20.025 ms 481).
 * A time that gives fewer than 0 lines (negative times, -infinity) writes
 * 0 lines; one that gives more than 65535 lines (infinity included) writes
 * 65535: the count never wraps.
 * Then the second pair, from three more firmware values S, M and D, in
 * 16-bit arithmetic (modulo 65536): below the threshold, N < S + D, it
 * holds S + D for sensor type 0 and 0 for type 1; from the threshold on,
 * N + M for type 0 and N + M - S - D for type 1.
 * The registers are written exposure high, exposure low, second pair high,
 * second pair low.
 * Returns 0;
 *   -11 for a time that is not a number (no camera traffic), when K reads 0
 *       (before L is read), or, after all four firmware values are read and
 *       before any sensor write, when L reads 0 or the sensor type is
 *       neither 0 nor 1;
 *   -22 when selecting a firmware parameter or a sensor write failed, also
 *       with no camera selected: registers written before the failure keep
 *       their new values, the later ones their old values;
 *   -21 when a firmware data read failed: no sensor register is written. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetExposureTime(int32_t sensorSelect, float milliseconds);

/* ---- Sensor gain and colour gains (factors, 1.0 = unity) ------------ */

/* The sensor's global gain is one code byte in sensor register 0x00, the
 * same for sensor types 0 and 1: gain = (1 + f / 16) * 2^d, where f is the
 * low 4 bits and d the number of set bits among 0x10, 0x20, 0x40 and 0x80.
 * The codes reach 1.0 to 31.0: steps of 1/16 below 2, of 1/8 from 2 to 4,
 * and so on. sensorSelect addresses the sensor as for the exposure time
 * (its low 8 bits: 0 first, 1 second, 2 both). Arguments are checked before
 * the sensor type. */

/* Reads the code and writes its gain, exactly, to *gain.
 * Returns 0;
 *   -11 for a null gain, -13 for a sensor type other than 0 or 1: both
 *       without camera traffic;
 *   -21 when the read failed, also with no camera selected.
 * *gain is written only on success. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetGlobalGain(int32_t sensorSelect, float *gain);

/* Writes the code of `gain`. Gains below 1 count as 1. Doubling bits are
 * filled from 0x10 upward while the gain is above 2, halving it each time;
 * the rest is rounded to the nearest 1/16, halves up, with f capped at 15.
 * So a power of two is written one step below itself (2.0 as 0x0F = 1.9375,
 * 4.0 as 0x1F = 3.875, 32.0 as 0xFF = 31.0) and a little more reaches the
 * next doubling (2.01 as 0x10 = 2.0). Every gain above the largest code,
 * infinity included, writes 0xFF (31.0); the code never wraps.
 * Returns 0;
 *   -11 for a gain that is not a number, -13 for a sensor type other than 0
 *       or 1: both without camera traffic;
 *   -22 when the write failed, also with no camera selected. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetGlobalGain(int32_t sensorSelect, float gain);

/* The controller's three colour gains, in units of 1/64: a register value
 * v is the factor v / 64, so 64 is 1.0 and 255 the largest, 3.984375. They
 * live in two blocks of four registers, the second gain held twice, and
 * sensorSelect, compared as a whole value, chooses the block. The sensor
 * type plays no part. */

/* Reads the first, second and third gain of block 1 when sensorSelect is 1,
 * of block 0 for every other value; each is exact.
 * Returns 0;
 *   -11 when any of the three pointers is null: no camera traffic, nothing
 *       written;
 *   -21 when a read failed, also with no camera selected: the gains read
 *       before it are already stored, the others are left as they were. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetColorGain(int32_t sensorSelect, float *first,
                                                    float *second, float *third);

/* Writes the three gains to block 0 when sensorSelect is 0, to block 1
 * when it is 1, and to block 0 and then block 1 for every other value.
 * Each gain is rounded to the nearest 1/64, halves up (1/128 is written as
 * 1); a gain below 0 writes 0, and one at or above 255.5/64 (4.0 and
 * infinity included) writes 255: the code never wraps.
 * Returns 0;
 *   -11 when any gain is not a number: no camera traffic;
 *   -22 at the first failed write, also with no camera selected: registers
 *       written before it keep their new values, and a failure in block 0
 *       leaves block 1 untouched. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetColorGain(int32_t sensorSelect, float first,
                                                    float second, float third);

/* ---- GPIO, accelerometer and register lock -------------------------- */

/* The controller's two general-purpose I/O pins, 1 and 2, each with one
 * 8-bit value register. */

/* Reads the value register of `pin` into *value.
 * Returns 0;
 *   -11 for a null value (tested first) or a pin other than 1 or 2: no
 *       camera traffic and nothing written;
 *   -21 when the read failed, also with no camera selected: *value is then
 *       0xFF. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetGPIOValue(int32_t pin, uint8_t *value);

/* Writes the low 8 bits of `value` to the value register of `pin`; the
 * other bits are ignored.
 * Returns 0; -11 for a pin other than 1 or 2 (no camera traffic); -22 when
 * the write failed, also with no camera selected. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetGPIOValue(int32_t pin, int32_t value);

/* Reads the three accelerometer readings that the firmware keeps, each a
 * signed value from -512 to 511 (10-bit two's complement), in the order
 * first, second, third. Any pointer may be null: its reading is then not
 * read at all, so with three null pointers nothing is sent and 0 returned.
 * Returns 0, or -21 at the first failed read (also with no camera
 * selected): readings stored before it stay stored, the failed one and
 * those after it are neither read nor written. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetAccMeterValue(int32_t *first, int32_t *second,
                                                        int32_t *third);

/* zMRAEAWB_SWUnlock sets and zMRAEAWB_SWLock clears the controller's lock
 * bit (0x40 of its lock register). The register is read and written back
 * with its other bits unchanged, on every call, whatever state the bit is
 * already in.
 * Only the low 16 bits of guardCode count, and they must equal
 * ZMRA_SW_GUARD_CODE (default 0xA55A, see zMRAEAWBCtrl_config.h); the high
 * 16 bits are ignored.
 * Returns 0;
 *   -25 for a wrong guard code: no camera traffic, with or without a camera
 *       selected;
 *   -21 when the read failed (also with no camera selected): nothing is
 *       written;
 *   -22 when the write failed. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SWUnlock(int32_t guardCode);
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SWLock(int32_t guardCode);

/* ---- Standard video properties -------------------------------------- */

/* One standard USB video class property of the selected camera, reached
 * through the system's kernel-streaming property-set interface: PU
 * functions address the processing unit's properties (the system's
 * video-processing-amplifier set: brightness, contrast, ...), CT functions
 * the camera terminal's (the camera-control set: pan, zoom, exposure, ...).
 * `id` is the system's property id in that set and `value` its value; both
 * pass through unchanged, so ids, ranges and units are the system's and
 * the camera's. A Get hands back only the value, not the property's flags
 * or capabilities. Each call makes exactly one request. */

/* Reads property `id` into *value.
 * Returns 0 with *value stored;
 *   -21 with no camera selected (tested before the value pointer);
 *   -23 for a null value, when the camera offers no property interface, or
 *       when the read was refused (an id the camera lacks included):
 *       *value is left as it was. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetPUPropVal(int32_t id, int32_t *value);
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_GetCTPropVal(int32_t id, int32_t *value);

/* Writes `value` to property `id`.
 * Returns 0, also when the system answers "device not ready" (0x80070015);
 *   -24 with no camera selected, when the camera offers no property
 *       interface, or when the write was refused. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetPUPropVal(int32_t id, int32_t value);
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_SetCTPropVal(int32_t id, int32_t value);

/* ---- Flash (byte counts, not result codes) -------------------------- */

/* Both functions work on the camera's flash area 200, from its offset 0:
 * byte i of buffer is byte i of the area. A size above 256 is cut to 256,
 * and buffer must hold at least min(size, 256) bytes. The data move in
 * chunks of at most 64 bytes while the camera's flash mutex is held; once
 * the mutex has been obtained it is handed back on every path, and a
 * flash call never overlaps another call of the library.
 * Failures are told to the debugger output as wide text:
 *   "Get Mutex Error!"
 *   "Read Data Offset(0x%04x) Length(0x%02x) Error!"
 *   "Write Data Offset(0x%04x) Length(0x%02x) Error!"
 * with the offset and length of the chunk that failed. Nothing is written
 * there when a call succeeds. */

/* Reads min(size, 256) bytes into buffer.
 * Returns the cut size when every chunk was read, also when the camera then
 * refuses to take its mutex back: the data has moved, but the camera may
 * refuse the next call's mutex until it gives the flash up itself. When a chunk fails, the
 * count of bytes read before it (a multiple of 64, smaller than the cut
 * size): buffer holds those bytes and the rest of it is left as it was.
 * Returns 0 for a null buffer (nothing is sent) and when the mutex was not
 * obtained (no camera selected, the request failed, or the camera handed
 * out none). A size of 0 or below takes and hands back the mutex and is
 * returned as given. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_ReadFlash(uint8_t *buffer, int32_t size);

/* Writes min(size, 256) bytes from buffer, then ends the write, also after
 * a failed chunk (the flash then holds the chunks written before it).
 * Returns the cut size when every chunk was written and the write was
 * ended, also when the camera then refuses to take its mutex back (as for
 * a read); 0 when a chunk failed, when ending the write failed (the data
 * may not be committed; the mutex is still handed back and nothing more is
 * told to the debugger output), for a null buffer (nothing is sent) and
 * when the mutex was not obtained.
 * A size of 0 or below takes the mutex, ends the write, hands the mutex
 * back and is returned as given, or 0 when ending the write failed. */
ZMRA_EXPORT int32_t ZMRA_CALL zMRAEAWB_WriteFlash(const uint8_t *buffer, int32_t size);

#ifdef __cplusplus
}
#endif

#endif /* ZMRAEAWBCTRL_H */
