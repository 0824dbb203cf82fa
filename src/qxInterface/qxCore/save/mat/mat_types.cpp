#include "qxInterface/qxCore/save/mat/mat_types.hpp"

#include <array>

namespace qorvex {

namespace {

struct DataTypeInfo {
  std::uint32_t size;
  const char* name;
};

constexpr std::array<DataTypeInfo, 19> kDataTypes = {{
    {0, "Illegal type"}, {1, "miINT8"},   {1, "miUINT8"},      {2, "miINT16"},      {2, "miUINT16"},
    {4, "miINT32"},      {4, "miUINT32"}, {4, "miSINGLE"},     {0, "Illegal type"}, {8, "miDOUBLE"},
    {0, "Illegal type"}, {0, "Illegal type"}, {8, "miINT64"},  {8, "miUINT64"},     {0, "miMATRIX"},
    {0, "miCOMPRESSED"}, {0, "miUTF8"},   {0, "miUTF16"},      {0, "miUTF32"},
}};

struct ClassInfo {
  std::uint32_t dataType;
  const char* name;
};

constexpr std::array<ClassInfo, 16> kClasses = {{
    {0, "Illegal type"},
    {0, "mxCELL_CLASS"},
    {0, "mxSTRUCT_CLASS"},
    {0, "mxOBJECT_CLASS"},
    {miUINT16, "mxCHAR_CLASS"},
    {0, "mxSPARSE_CLASS"},
    {miDOUBLE, "mxDOUBLE_CLASS"},
    {miSINGLE, "mxSINGLE_CLASS"},
    {miINT8, "mxINT8_CLASS"},
    {miUINT8, "mxUINT8_CLASS"},
    {miINT16, "mxINT16_CLASS"},
    {miUINT16, "mxUINT16_CLASS"},
    {miINT32, "mxINT32_CLASS"},
    {miUINT32, "mxUINT32_CLASS"},
    {miINT64, "mxINT64_CLASS"},
    {miUINT64, "mxUINT64_CLASS"},
}};

}  // namespace

std::uint32_t matDataTypeSize(std::uint32_t dataType) noexcept {
  return dataType < kDataTypes.size() ? kDataTypes[dataType].size : 0;
}

const char* matDataTypeName(std::uint32_t dataType) noexcept {
  return dataType < kDataTypes.size() ? kDataTypes[dataType].name : "Illegal type";
}

const char* matClassName(std::uint32_t classCode) noexcept {
  return classCode < kClasses.size() ? kClasses[classCode].name : "Illegal type";
}

std::uint32_t matClassDataType(std::uint32_t classCode) noexcept {
  return classCode < kClasses.size() ? kClasses[classCode].dataType : 0;
}

}  // namespace qorvex
