// How this camera reads the wire: the extension unit's identity, its
// control selectors, the request flags and the results it answers with.
// The camera keeps its own copy of every constant so that it never agrees
// with the library merely because both were built from the same table.
#pragma once

#include "platform/platform.h"

#include <cstdint>

namespace zmra::sim::wire {

// {C2B1CCAD-ABF6-48B8-8E37-32D4F3A3FEEC}
constexpr GUID kExtensionUnitSet = {
    0xC2B1CCADu, 0xABF6u, 0x48B8u, {0x8Eu, 0x37u, 0x32u, 0xD4u, 0xF3u, 0xA3u, 0xFEu, 0xECu}};
constexpr ULONG kExtensionUnitNode = 3;

// The standard sets the capture driver answers through IKsPropertySet:
// {C6E13360-30AC-11D0-A18C-00A0C9118956} video-processing amplifier and
// {C6E13370-30AC-11D0-A18C-00A0C9118956} camera control.
constexpr GUID kVideoProcAmpSet = {
    0xC6E13360u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
constexpr GUID kCameraControlSet = {
    0xC6E13370u, 0x30ACu, 0x11D0u, {0xA1u, 0x8Cu, 0x00u, 0xA0u, 0xC9u, 0x11u, 0x89u, 0x56u}};
// IAMVideoProcAmp and IAMCameraControl, the system's interfaces over the
// same two sets, carry the sets' own ids.
constexpr GUID kVideoProcAmpInterface = kVideoProcAmpSet;
constexpr GUID kCameraControlInterface = kCameraControlSet;

constexpr ULONG kFlagGet = 0x00000001u;
constexpr ULONG kFlagSet = 0x00000002u;
constexpr ULONG kFlagTopology = 0x10000000u;

constexpr ULONG kSensorBusSelector = 2;
constexpr ULONG kRegisterSelector = 3;
constexpr ULONG kFlashMutexSelector = 10;
constexpr ULONG kFlashCommandSelector = 11;
constexpr ULONG kFlashDataSelector = 12;

constexpr ULONG kNodeHeaderLength = 32;  // a KSP_NODE
constexpr ULONG kRegisterBlockLength = 64;
constexpr ULONG kFlashMutexLength = 1;
constexpr ULONG kFlashCommandLength = 16;
constexpr ULONG kFlashDataMaxLength = 64;

// Byte 0 of a register command block.
constexpr uint8_t kBlockRead = 0x80;
constexpr uint8_t kBlockFirmware = 0x20;
constexpr uint8_t kBlockFirstBus = 0x10;
constexpr uint8_t kBlockSecondBus = 0x08;
constexpr uint8_t kBlockData16 = 0x04;
constexpr uint8_t kBlockAddress16 = 0x02;
constexpr uint8_t kBlockSensor = 0x01;

// What a driver reports when a request names a set, node, control or
// property that the device does not have (ERROR_NOT_FOUND, ERROR_SET_NOT_FOUND).
constexpr HRESULT kNotFound = static_cast<HRESULT>(0x80070490u);
constexpr HRESULT kSetNotFound = static_cast<HRESULT>(0x80070492u);
// A buffer of the wrong size for the control (ERROR_INSUFFICIENT_BUFFER).
constexpr HRESULT kWrongLength = static_cast<HRESULT>(0x8007007Au);
// The device stalled the control request: it did not accept the command
// or had nothing pending to answer (ERROR_GEN_FAILURE).
constexpr HRESULT kDeviceRefused = static_cast<HRESULT>(0x8007001Fu);
// FindPin on a filter without that pin (VFW_E_NOT_FOUND).
constexpr HRESULT kPinNotFound = static_cast<HRESULT>(0x80040216u);

// KSPROPERTY_SUPPORT_GET | KSPROPERTY_SUPPORT_SET
constexpr DWORD kSupportGet = 0x1u;
constexpr DWORD kSupportSet = 0x2u;

}  // namespace zmra::sim::wire
