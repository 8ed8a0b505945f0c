// The 3D Studio chunk identifiers the converter acts on, shared by its reader and our writer.
// Every chunk starts with a 2-byte id and a 4-byte length that counts the whole chunk.
#pragma once

#include <cstdint>

namespace kxl::three_ds {

inline constexpr std::uint32_t kChunkHeaderSize = 6;

inline constexpr std::uint16_t kMainChunk = 0x4D4D;
inline constexpr std::uint16_t kEditorChunk = 0x3D3D;
inline constexpr std::uint16_t kObjectBlock = 0x4000;
inline constexpr std::uint16_t kTriangleMesh = 0x4100;
inline constexpr std::uint16_t kVertexList = 0x4110;
inline constexpr std::uint16_t kFaceList = 0x4120;
inline constexpr std::uint16_t kLight = 0x4600;
inline constexpr std::uint16_t kCamera = 0x4700;

}  // namespace kxl::three_ds
