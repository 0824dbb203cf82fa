// Jenkins-Traub three-stage root finder for polynomials with real
// coefficients: working arrays on the stack, roots in the order found.
#include "qxControlSystems/polynomial_roots.hpp"

#include "logging/logger.hpp"

#include <cfloat>
#include <cmath>

namespace qorvex::control {

namespace {

constexpr int kMaxDegree = 100;
constexpr double kEta = DBL_EPSILON;
constexpr double kAre = kEta;
constexpr double kMre = kEta;
constexpr double kInfinity = DBL_MAX;
constexpr double kSmallest = DBL_MIN;
constexpr double kBase = 2.0;
constexpr double kRotationDegrees = 94.0;

struct Quadratic {
  double sr = 0, si = 0, lr = 0, li = 0;  // smaller and larger root
};

Quadratic solveQuadratic(double a, double b1, double c) {
  Quadratic q;
  if (a == 0.0) {
    q.sr = b1 != 0.0 ? -c / b1 : 0.0;
    return q;
  }
  if (c == 0.0) {
    q.lr = -b1 / a;
    return q;
  }
  const double h = b1 / 2.0;
  double e, d;
  if (std::abs(h) < std::abs(c)) {
    e = h * (h / std::abs(c)) - (c >= 0.0 ? a : -a);
    d = std::sqrt(std::abs(e)) * std::sqrt(std::abs(c));
  } else {
    e = 1.0 - (a / h) * (c / h);
    d = std::sqrt(std::abs(e)) * std::abs(h);
  }
  if (e >= 0.0) {
    q.lr = h >= 0.0 ? (-h - d) / a : (-h + d) / a;
    q.sr = q.lr != 0.0 ? (c / q.lr) / a : 0.0;
  } else {
    q.sr = q.lr = -h / a;
    q.si = std::abs(d / a);
    q.li = -q.si;
  }
  return q;
}

// Working state of one call: fixed arrays, no allocation.
class RootSearch {
public:
  // Returns the number of roots found by the iteration (1 or 2), 0 for none.
  int fixedShiftStage(int l2);

  double p[kMaxDegree + 1], qp[kMaxDegree + 1], k[kMaxDegree + 1], qk[kMaxDegree + 1], svk[kMaxDegree + 1];
  int n = 0, nn = 0;
  double sr = 0, si = 0, u = 0, v = 0;
  double szr = 0, szi = 0, lzr = 0, lzi = 0;

private:
  int quadraticIteration(double uu, double vv);
  int realIteration(double& sss, bool& nearDoubleZero);
  int scalarQuantities();
  void nextKPolynomial(int type);
  void newQuadraticEstimate(int type, double& uu, double& vv);

  double a = 0, b = 0, c = 0, d = 0, e = 0, f = 0, g = 0, h = 0;
  double a1 = 0, a3 = 0, a7 = 0;
};

// q[0..n-1] from r divided by x^2 + u x + v; returns the remainders (a, b).
void quadraticSyntheticDivision(int n, double u, double v, const double* r, double* q, double& ra, double& rb) {
  rb = r[0];
  q[0] = rb;
  ra = r[1] - u * rb;
  q[1] = ra;
  for (int i = 2; i < n; ++i) {
    const double cc = r[i] - u * ra - v * rb;
    q[i] = cc;
    rb = ra;
    ra = cc;
  }
}

int RootSearch::scalarQuantities() {
  quadraticSyntheticDivision(n, u, v, k, qk, c, d);
  if (std::abs(c) <= std::abs(k[n - 1]) * 100.0 * kEta && std::abs(d) <= std::abs(k[n - 2]) * 100.0 * kEta) return 3;
  if (std::abs(d) >= std::abs(c)) {
    e = a / d;
    f = c / d;
    g = u * b;
    h = v * b;
    a3 = (a + g) * e + h * (b / d);
    a1 = b * f - a;
    a7 = (f + u) * a + h;
    return 2;
  }
  e = a / c;
  f = d / c;
  g = u * e;
  h = v * b;
  a3 = a * e + (h / c + g) * b;
  a1 = b - a * (d / c);
  a7 = a + g * d + h * f;
  return 1;
}

void RootSearch::nextKPolynomial(int type) {
  if (type == 3) {
    k[0] = 0.0;
    k[1] = 0.0;
    for (int i = 2; i < n; ++i) k[i] = qk[i - 2];
    return;
  }
  const double temp = type == 1 ? b : a;
  if (std::abs(a1) <= std::abs(temp) * kEta * 10.0) {
    k[0] = 0.0;
    k[1] = -a7 * qp[0];
    for (int i = 2; i < n; ++i) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1];
    return;
  }
  a7 = a7 / a1;
  a3 = a3 / a1;
  k[0] = qp[0];
  k[1] = qp[1] - a7 * qp[0];
  for (int i = 2; i < n; ++i) k[i] = a3 * qk[i - 2] - a7 * qp[i - 1] + qp[i];
}

void RootSearch::newQuadraticEstimate(int type, double& uu, double& vv) {
  uu = 0.0;
  vv = 0.0;
  if (type == 3) return;
  double a4, a5;
  if (type == 2) {
    a4 = (a + g) * f + h;
    a5 = (f + u) * c + v * d;
  } else {
    a4 = a + u * b + h * f;
    a5 = c + (u + v * f) * d;
  }
  const double b1 = -k[n - 1] / p[n];
  const double b2 = -(k[n - 2] + b1 * p[n - 1]) / p[n];
  const double c1 = v * b2 * a1;
  const double c2 = b1 * a7;
  const double c3 = b1 * b1 * a3;
  const double c4 = c1 - c2 - c3;
  const double den = a5 + b1 * a4 - c4;
  if (den == 0.0) return;
  uu = u - (u * (c3 + c2) + v * (b1 * a1 + b2 * a7)) / den;
  vv = v * (1.0 + c4 / den);
}

int RootSearch::quadraticIteration(double uu, double vv) {
  bool tried = false;
  double omp = 0.0, relstp = 0.0;
  u = uu;
  v = vv;
  int j = 0;
  for (;;) {
    const Quadratic q = solveQuadratic(1.0, u, v);
    szr = q.sr;
    szi = q.si;
    lzr = q.lr;
    lzi = q.li;
    // Roots of unequal moduli: the quadratic iteration does not apply.
    if (std::abs(std::abs(szr) - std::abs(lzr)) > 0.01 * std::abs(lzr)) return 0;
    quadraticSyntheticDivision(nn, u, v, p, qp, a, b);
    const double mp = std::abs(a - szr * b) + std::abs(szi * b);
    const double zm = std::sqrt(std::abs(v));
    double ee = 2.0 * std::abs(qp[0]);
    const double t = -szr * b;
    for (int i = 1; i < n; ++i) ee = ee * zm + std::abs(qp[i]);
    ee = ee * zm + std::abs(a + t);
    ee = (5.0 * kMre + 4.0 * kAre) * ee - (5.0 * kMre + 2.0 * kAre) * (std::abs(a + t) + std::abs(b) * zm) +
         2.0 * kAre * std::abs(t);
    if (mp <= 20.0 * ee) return 2;
    ++j;
    if (j > 20) return 0;
    if (j >= 2 && relstp <= 0.01 && mp >= omp && !tried) {
      // A cluster of zeros: step away and let K settle.
      relstp = std::sqrt(std::max(relstp, kEta));
      u = u - u * relstp;
      v = v + v * relstp;
      quadraticSyntheticDivision(nn, u, v, p, qp, a, b);
      for (int i = 0; i < 5; ++i) nextKPolynomial(scalarQuantities());
      tried = true;
      j = 0;
    }
    omp = mp;
    int type = scalarQuantities();
    nextKPolynomial(type);
    type = scalarQuantities();
    double ui, vi;
    newQuadraticEstimate(type, ui, vi);
    if (vi == 0.0) return 0;
    relstp = std::abs((vi - v) / vi);
    u = ui;
    v = vi;
  }
}

int RootSearch::realIteration(double& sss, bool& nearDoubleZero) {
  double s = sss, t = 0.0, omp = 0.0;
  nearDoubleZero = false;
  int j = 0;
  for (;;) {
    double pv = p[0];
    qp[0] = pv;
    for (int i = 1; i < nn; ++i) {
      pv = pv * s + p[i];
      qp[i] = pv;
    }
    const double mp = std::abs(pv);
    const double ms = std::abs(s);
    double ee = (kMre / (kAre + kMre)) * std::abs(qp[0]);
    for (int i = 1; i < nn; ++i) ee = ee * ms + std::abs(qp[i]);
    if (mp <= 20.0 * ((kAre + kMre) * ee - kMre * mp)) {
      szr = s;
      szi = 0.0;
      return 1;
    }
    ++j;
    if (j > 10) return 0;
    if (j >= 2 && std::abs(t) <= 0.001 * std::abs(s - t) && mp > omp) {
      nearDoubleZero = true;
      sss = s;
      return 0;
    }
    omp = mp;
    double kv = k[0];
    qk[0] = kv;
    for (int i = 1; i < n; ++i) {
      kv = kv * s + k[i];
      qk[i] = kv;
    }
    if (std::abs(kv) > std::abs(k[n - 1]) * 10.0 * kEta) {
      t = -pv / kv;
      k[0] = qp[0];
      for (int i = 1; i < n; ++i) k[i] = t * qk[i - 1] + qp[i];
    } else {
      k[0] = 0.0;
      for (int i = 1; i < n; ++i) k[i] = qk[i - 1];
    }
    kv = k[0];
    for (int i = 1; i < n; ++i) kv = kv * s + k[i];
    t = std::abs(kv) > std::abs(k[n - 1]) * 10.0 * kEta ? -pv / kv : 0.0;
    s = s + t;
  }
}

int RootSearch::fixedShiftStage(int l2) {
  double betav = 0.25, betas = 0.25;
  double oss = sr, ovv = v, otv = 1.0, ots = 1.0;
  quadraticSyntheticDivision(nn, u, v, p, qp, a, b);
  int type = scalarQuantities();
  for (int j = 1; j <= l2; ++j) {
    nextKPolynomial(type);
    type = scalarQuantities();
    double ui, vi;
    newQuadraticEstimate(type, ui, vi);
    const double vv = vi;
    const double ss = k[n - 1] != 0.0 ? -p[n] / k[n - 1] : 0.0;
    double tv = 1.0, ts = 1.0;
    if (j != 1 && type != 3) {
      if (vv != 0.0) tv = std::abs((vv - ovv) / vv);
      if (ss != 0.0) ts = std::abs((ss - oss) / ss);
      const double tvv = tv < otv ? tv * otv : 1.0;
      const double tss = ts < ots ? ts * ots : 1.0;
      const bool vpass = tvv < betav;
      const bool spass = tss < betas;
      if (spass || vpass) {
        const double svu = u, svv = v;
        for (int i = 0; i < n; ++i) svk[i] = k[i];
        double s = ss;
        bool vtry = false, stry = false;
        bool quadraticNext = !(spass && (!vpass || tss < tvv));
        for (;;) {
          if (quadraticNext) {
            if (quadraticIteration(ui, vi) > 0) return 2;
            vtry = true;
            betav *= 0.25;
            if (!stry && spass) {
              for (int i = 0; i < n; ++i) k[i] = svk[i];
              quadraticNext = false;
              continue;
            }
          } else {
            bool nearDoubleZero = false;
            if (realIteration(s, nearDoubleZero) > 0) return 1;
            stry = true;
            betas *= 0.25;
            if (nearDoubleZero) {
              ui = -(s + s);
              vi = s * s;
              quadraticNext = true;
              continue;
            }
          }
          u = svu;
          v = svv;
          for (int i = 0; i < n; ++i) k[i] = svk[i];
          if (vpass && !vtry) {
            quadraticNext = true;
            continue;
          }
          break;
        }
        quadraticSyntheticDivision(nn, u, v, p, qp, a, b);
        type = scalarQuantities();
      }
    }
    ovv = vv;
    oss = ss;
    otv = tv;
    ots = ts;
  }
  return 0;
}

// Lower bound of the moduli of the zeros (Cauchy bound by Newton's method).
double lowerRootBound(const double* p, int n) {
  double pt[kMaxDegree + 1];
  const int nn = n + 1;
  for (int i = 0; i < nn; ++i) pt[i] = std::abs(p[i]);
  pt[n] = -pt[n];
  double x = std::exp((std::log(-pt[n]) - std::log(pt[0])) / n);
  if (pt[n - 1] != 0.0) {
    const double xm = -pt[n] / pt[n - 1];
    if (xm < x) x = xm;
  }
  for (;;) {
    const double xm = x * 0.1;
    double ff = pt[0];
    for (int i = 1; i < nn; ++i) ff = ff * xm + pt[i];
    if (ff <= 0.0) break;
    x = xm;
  }
  double dx = x;
  while (std::abs(dx / x) > 0.005) {
    double ff = pt[0];
    double df = ff;
    for (int i = 1; i < n; ++i) {
      ff = ff * x + pt[i];
      df = df * x + ff;
    }
    ff = ff * x + pt[n];
    dx = ff / df;
    x = x - dx;
  }
  return x;
}

// Multiplies by a power of the base so that the coefficients neither underflow
// nor overflow in the iterations.
void scaleCoefficients(double* p, int nn) {
  const double lo = kSmallest / kEta;
  double maxModulus = 0.0, minModulus = kInfinity;
  for (int i = 0; i < nn; ++i) {
    const double x = std::abs(p[i]);
    if (x > maxModulus) maxModulus = x;
    if (x != 0.0 && x < minModulus) minModulus = x;
  }
  double sc = lo / minModulus;
  if (sc <= 1.0) {
    if (maxModulus < 10.0) return;
    if (sc == 0.0) sc = kSmallest;
  } else if (kInfinity / sc < maxModulus) {
    return;
  }
  const int l = static_cast<int>(std::log(sc) / std::log(kBase) + 0.5);
  const double factor = std::pow(kBase, l);
  if (factor == 1.0) return;
  for (int i = 0; i < nn; ++i) p[i] = factor * p[i];
}

}  // namespace

void findPolynomialRoots(const double* op, int* degree, double* zeror, double* zeroi) {
  if (*degree > kMaxDegree) {
    QX_LOG(error) << "Polynom root finding terminated. The entered Degree is greater than MAXDEGREE.";
    *degree = -1;
    return;
  }
  // NaN would keep the bound's Newton loop running for ever.
  for (int i = 0; i <= *degree; ++i) {
    if (!std::isfinite(op[i])) {
      QX_LOG(error) << "Polynom root finding terminated. A coefficient is not finite.";
      *degree = -1;
      return;
    }
  }
  if (op[0] == 0.0) {
    QX_LOG(warning) << "Polynom root finding terminated. The leading coefficient is zero. No further action taken.";
    *degree = 0;
    return;
  }

  const double rotation = kRotationDegrees * M_PI / 180.0;
  const double cosr = std::cos(rotation);
  const double sinr = std::sin(rotation);
  double xx = std::sqrt(0.5);
  double yy = -xx;

  RootSearch rs;
  int n = *degree;
  while (op[n] == 0.0) {
    const int j = *degree - n;
    zeror[j] = 0.0;
    zeroi[j] = 0.0;
    --n;
  }
  if (n < 1) return;
  for (int i = 0; i <= n; ++i) rs.p[i] = op[i];

  for (;;) {
    if (n <= 2) {
      if (n < 1) return;
      if (n == 2) {
        const Quadratic q = solveQuadratic(rs.p[0], rs.p[1], rs.p[2]);
        zeror[*degree - 2] = q.sr;
        zeroi[*degree - 2] = q.si;
        zeror[*degree - 1] = q.lr;
        zeroi[*degree - 1] = q.li;
      } else {
        zeror[*degree - 1] = -rs.p[1] / rs.p[0];
        zeroi[*degree - 1] = 0.0;
      }
      return;
    }
    const int nn = n + 1;
    rs.n = n;
    rs.nn = nn;
    scaleCoefficients(rs.p, nn);
    const double bound = lowerRootBound(rs.p, n);

    // Stage one: the scaled derivative, then five unshifted steps.
    double* k = rs.k;
    k[0] = rs.p[0];
    for (int i = 1; i < n; ++i) k[i] = static_cast<double>(n - i) * rs.p[i] / static_cast<double>(n);
    const double aa = rs.p[n];
    const double bb = rs.p[n - 1];
    bool zerok = k[n - 1] == 0.0;
    for (int jj = 0; jj < 5; ++jj) {
      if (!zerok) {
        const double t = -aa / k[n - 1];
        for (int j = n - 1; j >= 1; --j) k[j] = t * k[j - 1] + rs.p[j];
        k[0] = rs.p[0];
        zerok = std::abs(k[n - 1]) <= std::abs(bb) * kEta * 10.0;
      } else {
        for (int j = n - 1; j >= 1; --j) k[j] = k[j - 1];
        k[0] = 0.0;
        zerok = k[n - 1] == 0.0;
      }
    }
    double saved[kMaxDegree + 1];
    for (int i = 0; i < n; ++i) saved[i] = k[i];

    // Stage two and three: up to 20 shifts, each turned by 94 degrees. The
    // shifts' quadratic factor starts with the bound as its constant term;
    // when none of them converges, 20 more start with the bound squared, the
    // shift's true squared modulus: far from 1 (roots of modulus 1e-4 and
    // below) the first start is too far off for the iteration to converge.
    bool found = false;
    for (int cnt = 1; cnt <= 40 && !found; ++cnt) {
      const double xxx = cosr * xx - sinr * yy;
      yy = sinr * xx + cosr * yy;
      xx = xxx;
      rs.sr = bound * xx;
      rs.si = bound * yy;
      rs.u = -2.0 * rs.sr;
      rs.v = cnt <= 20 ? bound : bound * bound;
      const int nz = rs.fixedShiftStage(20 * (cnt <= 20 ? cnt : cnt - 20));
      if (nz == 0) {
        for (int i = 0; i < n; ++i) k[i] = saved[i];
        continue;
      }
      const int j = *degree - n;
      zeror[j] = rs.szr;
      zeroi[j] = rs.szi;
      if (nz == 2) {
        zeror[j + 1] = rs.lzr;
        zeroi[j + 1] = rs.lzi;
      }
      n -= nz;
      for (int i = 0; i <= n; ++i) rs.p[i] = rs.qp[i];
      found = true;
    }
    if (!found) {
      QX_LOG(warning) << "Polynom root finding terminated. No convergence after 20 shifts.";
      *degree -= n;
      return;
    }
  }
}

}  // namespace qorvex::control
