#pragma once
// The gains a TolmPLL device can hold: P, I and D rounded to its register
// steps (fine, normal and coarse ranges), clamped to the register range.
namespace qorvex {

double quantiseTolmPllP(double p);
double quantiseTolmPllI(double i);
double quantiseTolmPllD(double d);

}  // namespace qorvex
