#pragma once
// Single-input, single-output state-space model of a rational transfer
// function (controller canonical form) and its response to a unit step.
#include "qxControlSystems/transfer_fn.hpp"

#include <boost/numeric/ublas/matrix.hpp>

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

namespace qorvex::control {

class StateSpace {
public:
  // Throws QXException for a transfer function without denominator or with a
  // leading denominator coefficient of 0 (improper).
  explicit StateSpace(const TransferFn& tf);

  boost::numeric::ublas::matrix<double> A;  // n x n
  boost::numeric::ublas::matrix<double> B;  // n x 1
  boost::numeric::ublas::matrix<double> C;  // 1 x n
  boost::numeric::ublas::matrix<double> D;  // 1 x 1
  boost::numeric::ublas::matrix<std::string> inputNames;
  double delay = 0.0;          // not used by the time response
  double samplingTime = 0.0;   // not used by the time response
  std::string name;
  std::string description;
  std::string notes;
};

// Response y = C x + D to the unit input from tStart on, sampled at pointCount
// evenly spaced times from tStart to tEnd inclusive, every state starting at
// initialValue. Fewer than two points give an empty result (logged). The flag,
// when given, is read at every derivative evaluation; once set, the call
// throws QXInterruptException.
std::vector<std::pair<double, double>> integrateStateSpace(const StateSpace& model, double tStart, double tEnd,
                                                           std::size_t pointCount, double initialValue,
                                                           const std::atomic<bool>* cancel);

}  // namespace qorvex::control
