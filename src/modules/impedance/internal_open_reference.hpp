#pragma once
// The internal open reference of Pell instruments: one complex value per
// point of the 201-point internal sweep, by which the transfer turns the
// measured load trace into the open trace.
//
// APPROXIMATE PLACEHOLDER: only points 0, 1, 100 and 200 of each set are
// instrument data. The other 197 are filled by monotone (shape-preserving
// cubic) interpolation of log-magnitude and phase over the point index (the
// sweep's grid is logarithmic, so the index is log-frequency); the given
// points are reproduced exactly. Replace them when the instrument data are
// available.
#include <complex>
#include <vector>

namespace qorvex {

inline constexpr std::size_t internalOpenReferencePoints = 201;

enum class OpenReferenceSet { a, b };

std::vector<std::complex<double>> internalOpenReference(OpenReferenceSet set);

}  // namespace qorvex
