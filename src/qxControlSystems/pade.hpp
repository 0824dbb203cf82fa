#pragma once
// Pade approximation of an input/output delay.
#include "qxControlSystems/transfer_fn.hpp"

#include <cstdint>
#include <utility>
#include <vector>

namespace qorvex::control {

// (numerator, denominator) of the order-n approximant of e^(-sT), denominator
// normalised to a leading 1.
std::pair<std::vector<double>, std::vector<double>> padeCoefficients(double T, std::uint64_t n);

// sys with its delay absorbed into the polynomials: a Pade approximant of the
// given order (continuous time) or a power of z (discrete time, whole samples).
TransferFn pade(const TransferFn& sys, std::uint64_t order);
// Order min(ceil(delay + 3), 10) for a positive delay, else 0.
TransferFn pade(const TransferFn& sys);

}  // namespace qorvex::control
