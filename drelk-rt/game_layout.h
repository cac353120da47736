#pragma once
// The layout of the one game build the library knows (kKnownGameTimestamp):
// where its globals, objects, functions and script commands lie from the
// module base (u32), and the fields, sizes and values of the records it keeps
// (u64 offsets into the record). One namespace per object. The library and
// the test bench's game both take the build from here.
#include "drelk-rt/base/types.h"

namespace drelk::layout {

// The entity pools, one global per kind (peds, vehicles and three more), and
// the pool record each points to.
namespace pools {
inline constexpr u32 kGlobals[5] = {0xABB6918, 0xABBE8C8, 0xABBE2E8, 0xA9EC938, 0xA4B9C40};
inline constexpr u64 kItems = 0x00;      // pointer to the item array
inline constexpr u64 kItemSize = 0x08;   // u32
inline constexpr u64 kSlotCount = 0x0C;  // i32
inline constexpr u64 kSlotWords = 0x28;  // pointer to one u32 per slot
inline constexpr u64 kLiveMask = 0x30;   // u32: every bit set in a live slot's word
inline constexpr u64 kRecordSize = kLiveMask + 4;
// A handle is its slot word's generation and the slot's index.
inline constexpr u32 kMostSlots = 0x20000;
inline constexpr u32 kSlotIndexBits = kMostSlots - 1;
inline constexpr u32 kGenerationBits = 0x7FE0000;
inline constexpr int kGenerationShift = 17;
// No entity the game keeps is larger than 64 KiB.
inline constexpr u32 kLargestItem = 0x10000;
}  // namespace pools

// The fields every entity (a pool item) has.
namespace entity {
inline constexpr u64 kOffsetX = 0x70;  // f32, within the sector
inline constexpr u64 kOffsetY = 0x74;  // f32
inline constexpr u64 kZ = 0x78;        // f32
inline constexpr u64 kSectorX = 0x7C;  // i16
inline constexpr u64 kSectorY = 0x7E;  // i16
inline constexpr f32 kSectorSize = 32.0f;
inline constexpr u64 kIdWord = 0x9C;          // u32, the key of the game's lookups
inline constexpr u64 kPopulationWord = 0xE8;  // u32, the population type in bits 18 to 21
inline constexpr int kPopulationShift = 18;
inline constexpr u32 kPopulationBits = 0xF;
inline constexpr u64 kFieldsEnd = kPopulationWord + 4;
// u64 (u64 entity): non-zero for an entity a mission holds.
inline constexpr u32 kMissionTest = 0xB82E60;
}  // namespace entity

// The player: a global pointing to the player's ped.
namespace player {
inline constexpr u32 kPedGlobal = 0xAB56E38;
}  // namespace player

// The game's functions on peds.
namespace peds {
// u8 (u64 ped, u64 0, u64 0, u64 0, u8 0, u8 0, u8 0): the game would remove the ped.
inline constexpr u32 kRemovalTest = 0x4C8910;
// void (u64 ped, u64 0)
inline constexpr u32 kDelete = 0x124D700;
}  // namespace peds

// The game's functions on vehicles.
namespace vehicles {
// u64 (u32 index): the vehicle in that slot of the vehicle pool, or 0.
inline constexpr u32 kByIndex = 0xBC0170;
// u8 (u32 id_word): the game keeps this vehicle.
inline constexpr u32 kKeepTest = 0x2FAE00;
// void (u64 vehicle, u64 0)
inline constexpr u32 kDelete = 0x9EA7E0;
}  // namespace vehicles

// A ped's record, u64 (u32 id_word), and the seat it points to.
namespace ped_record {
inline constexpr u32 kLookup = 0x4DA6540;
inline constexpr u64 kSeat = 0x1080;  // pointer
}  // namespace ped_record

// The seat: whether the ped sits in a vehicle, and in which.
namespace seat {
inline constexpr u64 kFlags = 0xB4;  // u8
inline constexpr u8 kInVehicle = 0x02;
inline constexpr u64 kVehicleIndex = 0xF8;  // u32, for vehicles::kByIndex
}  // namespace seat

// A ped's state, u64 (u32 id_word).
namespace ped_state {
inline constexpr u32 kLookup = 0x4DD7540;
inline constexpr u64 kFlags = 0x10;  // u8
inline constexpr u8 kInVehicle = 0x20;
inline constexpr u64 kVehicle = 0x898;  // pointer, its low bits a tag
inline constexpr u64 kVehicleTagBits = 0xF;
}  // namespace ped_state

// The player's record, u64 (u32 id_word of the player's ped).
namespace player_record {
inline constexpr u32 kLookup = 0xD01E10;
inline constexpr u64 kWantedLevel = 0x5F2C;  // i32
}  // namespace player_record

// The game's activities: three records in globals and the current one,
// u64 (). A record or the current activity lets the world change in free
// roaming (or, for a record, once its flag byte is set).
namespace activity {
inline constexpr u32 kRecordGlobals[3] = {0x98C14B0, 0x98C14B8, 0x98C14C0};
inline constexpr u32 kCurrent = 0x4EE7630;
inline constexpr u64 kState = 0x258;  // u32
inline constexpr u64 kFlag = 0x25E;   // u8
inline constexpr u32 kFreeRoaming = 3;
}  // namespace activity

// The table of running activities, read between the game's lock, void (u64*
// zeroed slot, u64 lock word), and unlock, void (u64 lock word). Groups of 16
// slots: each group its control bytes (negative: the slot is empty), then its
// entries {u64 key, u64 value}.
namespace activity_table {
inline constexpr u32 kGlobal = 0xA9ECAC8;
inline constexpr u32 kLock = 0x347FD0;
inline constexpr u32 kUnlock = 0x2C59F0;
inline constexpr u32 kLockWord = 0x8003018;  // in the module; its address is passed to lock and unlock
inline constexpr u64 kGroupCount = 0x08;     // u32
inline constexpr u64 kGroups = 0x10;         // pointer to the group array
inline constexpr u32 kGroupSlots = 16;
inline constexpr u64 kGroupEntries = kGroupSlots;  // after the control bytes
inline constexpr u64 kEntrySize = 16;
inline constexpr u64 kEntryKey = 0;
inline constexpr u64 kEntryValue = 8;
inline constexpr u64 kGroupSize = kGroupEntries + kGroupSlots * kEntrySize;
static_assert(kGroupSize == 272);
}  // namespace activity_table

// An entry's value: its kind, and a record of flags. Kinds 6 to 8 with one of
// the blocking flags are the scripted activities.
namespace activity_value {
inline constexpr u64 kFlagRecord = 0x08;  // pointer
inline constexpr u64 kKind = 0x43C;       // u32
inline constexpr u32 kFirstScriptedKind = 6;
inline constexpr u32 kLastScriptedKind = 8;
inline constexpr u64 kFlags = 0x158;  // u8, in the flag record
inline constexpr u8 kBlockingFlags = 0x44;
}  // namespace activity_value

// The on-screen notice: void (u64 facility, const char* text).
namespace notice {
inline constexpr u32 kFacilityGlobal = 0x78AEF28;
inline constexpr u32 kShow = 0x225CA60;
inline constexpr u64 kMostBytes = 250;
}  // namespace notice

// Script commands: void (CommandContext*).
namespace commands {
inline constexpr u32 kSetTrafficCap = 0x4A8E170;  // one f32 argument, the density 0 to 1
inline constexpr u32 kClearTrafficCap = 0x4A7F920;
inline constexpr u32 kSetParkedCap = 0x4A90870;  // one f32 argument, the density 0 to 1
inline constexpr u32 kClearParkedCap = 0x4A7FB90;
// The context: argument slots, a result area, the argument count and a zero word.
inline constexpr u32 kMostArgs = 32;
inline constexpr u64 kResultBytes = 64;
}  // namespace commands

// The game's double-buffered key states, 256 bytes a half; the lowest bit of
// the i32 at kHalfIndex selects the half in use.
namespace keyboard {
inline constexpr u32 kBuffer = 0x9AB17E8;
inline constexpr u32 kHalfIndex = 0x9AB1AE8;
inline constexpr u64 kHalfSize = 256;
}  // namespace keyboard

// The game's allocator, u64 (u64 size), for the objects the UI takes over.
namespace game_memory {
inline constexpr u32 kAllocate = 0x4F97130;
}  // namespace game_memory

// The UI root and its lock, void (u64 lock address) to lock and unlock.
namespace ui_root {
inline constexpr u32 kGlobal = 0x999ABA0;
inline constexpr u64 kViewCount = 0x1C;  // u32
inline constexpr u64 kViews = 0x20;      // pointer to an array of view pointers
inline constexpr u64 kSceneMapEnd = 0xA8;
inline constexpr u64 kSceneContext = 0x13F8;
inline constexpr u64 kLock = 0x1420;
inline constexpr u32 kLockUi = 0x4B40;
inline constexpr u32 kUnlockUi = 0x4D9DAB0;
// u64 (u64 ui_root, u32 scene id): the scene's node, kSceneMapEnd's value when there is none.
inline constexpr u32 kSceneLookup = 0x5A35620;
// u8 (u64 ui_root, u64 scene)
inline constexpr u32 kAddScene = 0x1B17990;
}  // namespace ui_root

// A view and its size record.
namespace view {
inline constexpr u64 kRecord = 0x1328;  // pointer
inline constexpr u64 kWidth = 0xA0;     // f32, in the record
inline constexpr u64 kHeight = 0xA4;    // f32, in the record
}  // namespace view

// The movie store, an object inside the module whose first word is its
// operation table (base + kType), and its entries.
namespace movie_store {
inline constexpr u32 kObject = 0xAB42F70;
inline constexpr u32 kType = 0x65689A0;
inline constexpr u64 kTypeTable = 0x00;
inline constexpr u64 kBaseId = 0x08;  // u32
// void (u64 store, u32* index, u32 name hash, u64 0)
inline constexpr u32 kReserve = 0x198D1D0;
// u64 (u64 store, u32 index)
inline constexpr u32 kEntry = 0x3B530;
inline constexpr u64 kEntryHandle = 0x08;  // u64, the loaded movie
inline constexpr u32 kIndexMask = 0x3FFFFF;
// u32 (u32 1, const char* name)
inline constexpr u32 kNameHash = 0x4FC1290;
}  // namespace movie_store

// The movie loader and the in-memory file description it loads from.
namespace movie_loader {
inline constexpr u32 kGlobal = 0xAB43028;
inline constexpr u64 kContext = 0x08;  // u64
inline constexpr u64 kFlags = 0x18;    // u32
// void (void* description, u64 size, const void* data, u64 length, u64 0, const char* name)
inline constexpr u32 kMemoryFile = 0x14E7EB0;
inline constexpr u64 kDescriptionSize = 256;
// u64 (u64 context, u32 flags, const void* description): the movie's handle, or 0.
inline constexpr u32 kLoad = 0x5A99D30;
}  // namespace movie_loader

// The key a movie is known by: {u32 name hash, u32 id, u32 kind}; the id is
// the store's base id plus the entry's index, tagged.
namespace movie_key {
inline constexpr u32 kIdTag = 0x50000000;
inline constexpr u32 kKind = 6;
}  // namespace movie_key

// A movie object, u64 (u64 block, {key pointer, u64 0}*, parameters*), built
// in a game block; its root record and the root object that takes calls
// through operation 57 of its table.
namespace movie_object {
inline constexpr u32 kBuild = 0x59D520;
inline constexpr u64 kSize = 4352;
inline constexpr u64 kRootRecord = 0xC0;  // pointer
inline constexpr u64 kState = 0xD0;       // u32
inline constexpr u32 kReady = 1;
inline constexpr u64 kRootRecordObject = 0x18;  // pointer, in the root record
}  // namespace movie_object

// The movie object's parameters: 16 zero bytes, the UI size twice (f32), the
// name hash and four settings this build expects.
namespace movie_parameters {
inline constexpr u64 kSides = 16;
inline constexpr u64 kNameHash = 32;
inline constexpr u64 kSettings = 36;
inline constexpr u32 kSettingValues[4] = {134, 0, 1, 1};
inline constexpr u64 kSize = 52;
}  // namespace movie_parameters

// A root object: its first word is its operation table (base + kType).
namespace root_object {
inline constexpr u32 kType = 0x663E450;
inline constexpr u64 kTable = 0x00;
inline constexpr int kInvokeOperation = 57;
// u8 (u64 root, const char* path, value* result, const value* args, u64 count)
inline constexpr u64 kInvokeSlot = u64{8} * kInvokeOperation;
}  // namespace root_object

// A scene, u64 (u64 block, u64 scene context, const u32* id, u32 kind), and
// the movie attached to it, void (u64 scene, u64 movie object).
namespace scene {
inline constexpr u32 kBuild = 0x1CBFCD0;
inline constexpr u32 kAttachMovie = 0x59CAB0;
inline constexpr u64 kSize = 4944;
inline constexpr u32 kKind = 2;
inline constexpr u64 kLayer = 0x1324;  // u32
inline constexpr u32 kMenuLayer = 10;
}  // namespace scene

// A display object, u64 (u64 block), shown by void (u64 display, u64 0). The
// fields it needs before this build draws it: the movie it shows, and values
// the game's own displays hold there.
namespace display {
inline constexpr u32 kBuild = 0x19C36E0;
inline constexpr u32 kShow = 0x102D7C0;
inline constexpr u64 kSize = 208;
inline constexpr u64 kMovie = 0x78;     // u64
inline constexpr u64 kZeroWord = 0x80;  // u64
inline constexpr u64 kKind = 0xC8;      // u32
inline constexpr u64 kZeroHalf = 0xCD;  // u16
inline constexpr u64 kZeroByte = 0xCF;  // u8
inline constexpr u64 kScale = 0x58;     // u32
inline constexpr u32 kMenuKind = 2;
inline constexpr u32 kMenuScale = 0x40000000;  // the f32 2.0
}  // namespace display

// The game's value record, what a movie call takes and answers: 16 bytes of
// 0xFF, then zero words around its type and payload. A value the game owns is
// released by void (value*, u64 payload).
namespace game_value {
inline constexpr u64 kHeadSize = 16;
inline constexpr u64 kZeroA = 16;  // u64
inline constexpr u64 kType = 24;   // u32
inline constexpr u64 kZeroB = 28;  // u32
inline constexpr u64 kPayload = 32;
inline constexpr u64 kZeroC = 40;  // u64
inline constexpr u64 kSize = 48;
inline constexpr u32 kNull = 1;
inline constexpr u32 kInt = 3;
inline constexpr u32 kText = 6;
inline constexpr u32 kManaged = 0x40;  // the game owns what the payload points to
inline constexpr u32 kRelease = 0xEAEC00;
}  // namespace game_value

// The game executable's 8-byte import slots of the system functions the
// library takes from it.
namespace import_slots {
inline constexpr u32 kGetFileAttributesW = 0x6793950;
inline constexpr u32 kCreateDirectoryW = 0x67938F8;
inline constexpr u32 kDeleteFileW = 0x6793908;
inline constexpr u32 kMoveFileExW = 0x6793D88;
inline constexpr u32 kFindFirstFileW = 0x6793920;
inline constexpr u32 kFindNextFileW = 0x6793928;
inline constexpr u32 kFindClose = 0x6793918;
inline constexpr u32 kVirtualAlloc = 0x6793A68;
inline constexpr u32 kVirtualQueryEx = 0x6793A78;
inline constexpr u32 kGetCurrentProcess = 0x67934A8;
inline constexpr u32 kLoadLibraryExW = 0x6793540;
inline constexpr u32 kLoadLibraryExA = 0x6793538;
}  // namespace import_slots

// The highest global lies inside the part of the module the host vouches for.
static_assert(pools::kGlobals[1] + 8 <= DRELK_GAME_EXTENT);

}  // namespace drelk::layout
