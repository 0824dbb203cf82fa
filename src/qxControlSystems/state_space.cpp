#include "qxControlSystems/state_space.hpp"

#include "logging/logger.hpp"
#include "utils/clock/numeric.hpp"
#include "utils/exception/qx_exception.hpp"

#include <boost/numeric/odeint/integrate/integrate_n_steps.hpp>
#include <boost/numeric/odeint/stepper/rosenbrock4.hpp>
#include <boost/numeric/ublas/vector.hpp>

namespace qorvex::control {

namespace ublas = boost::numeric::ublas;

StateSpace::StateSpace(const TransferFn& tf) {
  // The fields are public: align again rather than trust equal lengths.
  std::vector<double> b = tf.numerator;
  std::vector<double> a = tf.denominator;
  alignPolynomials(b, a);
  if (a.empty()) QX_THROW(QXException("A state-space model needs a transfer function with a denominator."));
  if (doubleEquals(a[0], 0.0))
    QX_THROW(QXException("A state-space model needs a proper transfer function; its leading denominator "
                         "coefficient is 0."));
  const std::size_t n = a.size() - 1;
  A = ublas::zero_matrix<double>(n, n);
  B = ublas::zero_matrix<double>(n, 1);
  C = ublas::zero_matrix<double>(1, n);
  D = ublas::zero_matrix<double>(1, 1);
  std::vector<double> nb(n + 1);
  for (std::size_t k = 0; k <= n; ++k) nb[k] = b[k] / a[0];
  D(0, 0) = nb[0];
  if (n == 0) return;
  std::vector<double> na(n);
  for (std::size_t k = 0; k < n; ++k) na[k] = a[k + 1] / a[0];
  for (std::size_t k = 0; k < n; ++k) A(0, k) = -na[k];
  for (std::size_t i = 1; i < n; ++i) A(i, i - 1) = 1.0;
  B(0, 0) = 1.0;
  for (std::size_t k = 0; k < n; ++k) C(0, k) = nb[k + 1] - na[k] * nb[0];
  inputNames = ublas::matrix<std::string>(1, 1, std::string());
  delay = tf.properties.delay;
  samplingTime = tf.properties.samplingTime;
}

namespace {

using State = ublas::vector<double>;

// dx/dt = A x + B: the model driven by the unit input.
class StateSpaceSystem {
public:
  StateSpaceSystem(const StateSpace& model, const std::atomic<bool>* cancel)
      : A_(model.A), b_(ublas::column(model.B, 0)), cancel_(cancel) {}
  void operator()(const State& x, State& dxdt, double /*t*/) const {
    if (cancel_ != nullptr && cancel_->load(std::memory_order_relaxed)) QX_THROW(QXInterruptException());
    ublas::noalias(dxdt) = ublas::prod(A_, x) + b_;
  }

private:
  const ublas::matrix<double>& A_;
  State b_;
  const std::atomic<bool>* cancel_;
};

class StateSpaceJacobian {
public:
  explicit StateSpaceJacobian(const StateSpace& model) : A_(model.A) {}
  void operator()(const State& /*x*/, ublas::matrix<double>& jacobian, double /*t*/, State& dfdt) const {
    jacobian = A_;
    dfdt = ublas::zero_vector<double>(dfdt.size());
  }

private:
  const ublas::matrix<double>& A_;
};

// Turns each state the stepper reaches into the output C x + D.
class OutputRecorder {
public:
  OutputRecorder(const StateSpace& model, std::vector<std::pair<double, double>>& out)
      : c_(ublas::row(model.C, 0)), d_(model.D(0, 0)), out_(out) {}
  void operator()(const State& x, double t) const { out_.emplace_back(t, ublas::inner_prod(c_, x) + d_); }

private:
  State c_;
  double d_;
  std::vector<std::pair<double, double>>& out_;
};

}  // namespace

std::vector<std::pair<double, double>> integrateStateSpace(const StateSpace& model, double tStart, double tEnd,
                                                           std::size_t pointCount, double initialValue,
                                                           const std::atomic<bool>* cancel) {
  std::vector<std::pair<double, double>> out;
  if (pointCount <= 1) {
    QX_LOG(warning) << "At least two time points needed to integrate state space..";
    return out;
  }
  const double dt = (tEnd - tStart) / static_cast<double>(pointCount - 1);
  const std::size_t n = model.A.size1();
  if (n == 0) {
    // A pure gain has no state to integrate.
    if (cancel != nullptr && cancel->load(std::memory_order_relaxed)) QX_THROW(QXInterruptException());
    for (std::size_t k = 0; k < pointCount; ++k)
      out.emplace_back(tStart + static_cast<double>(k) * dt, model.D(0, 0));
    return out;
  }
  State x(n, initialValue);
  boost::numeric::odeint::rosenbrock4<double> stepper;
  boost::numeric::odeint::integrate_n_steps(
      stepper, std::make_pair(StateSpaceSystem(model, cancel), StateSpaceJacobian(model)), x, tStart, dt,
      pointCount - 1, OutputRecorder(model, out));
  return out;
}

}  // namespace qorvex::control
