#pragma once
// Codes of the commands a session records. Each code is one bit of the
// user's command mask, except the transaction codes, which share 0x40000000.
#include <cstdint>

namespace qorvex::command_code {

inline constexpr std::uint32_t setDouble = 0x1;
inline constexpr std::uint32_t setInt = 0x2;
inline constexpr std::uint32_t setByte = 0x4;
inline constexpr std::uint32_t setString = 0x8;
inline constexpr std::uint32_t syncSetDouble = 0x10;
inline constexpr std::uint32_t syncSetInt = 0x20;
inline constexpr std::uint32_t syncSetByte = 0x40;
inline constexpr std::uint32_t syncSetString = 0x80;
inline constexpr std::uint32_t getDouble = 0x100;
inline constexpr std::uint32_t getInt = 0x200;
inline constexpr std::uint32_t getByte = 0x400;
inline constexpr std::uint32_t getString = 0x800;
inline constexpr std::uint32_t getDemod = 0x1000;
inline constexpr std::uint32_t getDio = 0x2000;
inline constexpr std::uint32_t getAuxIn = 0x4000;
inline constexpr std::uint32_t getComplex = 0x8000;
inline constexpr std::uint32_t listNodes = 0x10000;
inline constexpr std::uint32_t subscribe = 0x20000;
inline constexpr std::uint32_t unsubscribe = 0x40000;
inline constexpr std::uint32_t getAsEvent = 0x80000;
inline constexpr std::uint32_t update = 0x100000;
inline constexpr std::uint32_t pollEvent = 0x200000;
inline constexpr std::uint32_t poll = 0x400000;
inline constexpr std::uint32_t connectDevice = 0x800000;
inline constexpr std::uint32_t disconnectDevice = 0x1000000;
inline constexpr std::uint32_t sync = 0x2000000;
inline constexpr std::uint32_t echoDevice = 0x4000000;
inline constexpr std::uint32_t get = 0x8000000;
inline constexpr std::uint32_t setComplex = 0x10000000;
inline constexpr std::uint32_t setVector = 0x20000000;
inline constexpr std::uint32_t transactionBegin = 0x40000000;
inline constexpr std::uint32_t transactionEnd = 0x40000001;
inline constexpr std::uint32_t transactionItem = 0x40000002;

}  // namespace qorvex::command_code
