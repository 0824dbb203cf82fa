// The precompensation advisor through the C interface.
#include <gtest/gtest.h>

#include <qorvex/qxapi.h>

#include <cmath>
#include <memory>
#include <vector>

#include "api/c/sim_server_connection.hpp"

namespace {

class PrecompAdvisorFromC : public qorvex::test::SimServerConnection<::testing::Test> {
protected:
  void SetUp() override {
    SimServerConnection::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(qxAPIModCreate(conn, &handle, "precompensationAdvisor"), QX_SUCCESS);
  }
  void TearDown() override {
    EXPECT_EQ(qxAPIModClear(conn, handle), QX_SUCCESS);
    SimServerConnection::TearDown();
  }

  unsigned long long handle = 0;
};

TEST_F(PrecompAdvisorFromC, SetsAndReadsADoubleSnappedToWholeSamples) {
  double fs = 0;
  ASSERT_EQ(qxAPIModGetDouble(conn, handle, "samplingfreq", &fs), QX_SUCCESS);
  EXPECT_EQ(fs, 2.4e9);
  ASSERT_EQ(qxAPIModSetDoubleData(conn, handle, "bounces/0/delay", 7e-9), QX_SUCCESS);
  double delay = 0;
  ASSERT_EQ(qxAPIModGetDouble(conn, handle, "bounces/0/delay", &delay), QX_SUCCESS);
  EXPECT_DOUBLE_EQ(delay, 17 / 2.4e9);
}

TEST_F(PrecompAdvisorFromC, FirCoefficientsComeBackAsFortyQuantisedDoubles) {
  const double coefficients[] = {0.5, 5.0, 1e-6};
  ASSERT_EQ(qxAPIModSetVector(conn, handle, "fir/coefficients", coefficients, QX_VECTOR_ELEMENT_DOUBLE, 3),
            QX_SUCCESS);
  std::vector<double> back(64, -1.0);
  unsigned int bytes = static_cast<unsigned int>(back.size() * sizeof(double));
  QXVectorElementType_enum type{};
  unsigned int count = 0;
  ASSERT_EQ(qxAPIModGetVector(conn, handle, "fir/coefficients", back.data(), &bytes, &type, &count), QX_SUCCESS);
  EXPECT_EQ(type, QX_VECTOR_ELEMENT_DOUBLE);
  ASSERT_EQ(count, 40u);
  EXPECT_EQ(back[0], 0.5);
  EXPECT_EQ(back[1], 4.0);
  for (unsigned int i = 2; i < count; ++i) EXPECT_EQ(back[i], 0.0) << i;
}

}  // namespace
